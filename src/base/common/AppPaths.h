#pragma once
// The program directory: every file of the station is addressed relative to it
// ("/conf/config.ini", "/bin/data.db", "/log/error.log", "/static/...").
#include <QString>

namespace varnel {

class AppPaths {
public:
    // The directory holding the running executable, with "/" separators.
    static QString executableDir();
    // The program directory in use (set once at start-up; tests point it at a temp dir).
    static QString programDir();
    static void setProgramDir(const QString& dir);
    // programDir() + relative, where relative begins with "/".
    static QString path(const QString& relative);
};

} // namespace varnel

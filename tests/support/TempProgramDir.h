#pragma once
// A throwaway program directory (conf/, bin/, log/) that becomes the
// process's program directory for the lifetime of the object.
#include <QString>
#include <QTemporaryDir>

namespace varnel::test {

class TempProgramDir {
public:
    TempProgramDir();
    ~TempProgramDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.path() + relative; }
    // Writes a file below the directory (relative path starts with "/").
    void write(const QString& relative, const QByteArray& content) const;
    QByteArray read(const QString& relative) const;
    QStringList readLines(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace varnel::test

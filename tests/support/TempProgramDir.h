#pragma once
// A throwaway program directory (conf/, bin/, log/) that becomes the
// process's program directory for the lifetime of the object.
#include <QString>
#include <QStringList>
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

// The lines of a text file without their line ends; none when it cannot be read.
QStringList readTextLines(const QString& path);

} // namespace varnel::test

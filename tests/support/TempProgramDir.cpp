#include "support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/AppPaths.h"

namespace varnel::test {

TempProgramDir::TempProgramDir() : m_previous(AppPaths::programDir())
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("conf"));
    root.mkpath(QStringLiteral("bin"));
    root.mkpath(QStringLiteral("log"));
    AppPaths::setProgramDir(m_dir.path());
}

TempProgramDir::~TempProgramDir()
{
    AppPaths::setProgramDir(m_previous);
}

void TempProgramDir::write(const QString& relative, const QByteArray& content) const
{
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray TempProgramDir::read(const QString& relative) const
{
    QFile f(file(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList TempProgramDir::readLines(const QString& relative) const
{
    return readTextLines(file(relative));
}

QStringList readTextLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace varnel::test

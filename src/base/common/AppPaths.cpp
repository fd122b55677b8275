#include "common/AppPaths.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace varnel {

namespace {
QMutex& dirMutex()
{
    static QMutex* m = new QMutex;
    return *m;
}
QString& dirValue()
{
    static QString* s = new QString;
    return *s;
}
} // namespace

QString AppPaths::executableDir()
{
    // /proc/self/exe works before the Qt application object exists.
    QFileInfo exe(QStringLiteral("/proc/self/exe"));
    QString dir = QFileInfo(exe.symLinkTarget()).absolutePath();
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return dir;
}

QString AppPaths::programDir()
{
    QMutexLocker lock(&dirMutex());
    if (dirValue().isEmpty())
        dirValue() = executableDir();
    return dirValue();
}

void AppPaths::setProgramDir(const QString& dir)
{
    QMutexLocker lock(&dirMutex());
    QString d = dir;
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
        d.chop(1);
    dirValue() = d;
}

QString AppPaths::path(const QString& relative)
{
    return programDir() + relative;
}

} // namespace varnel

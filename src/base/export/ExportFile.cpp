#include "export/ExportFile.h"

#include <QDir>
#include <QFileInfo>

#include "export/PendingFile.h"
#include "storage/SQLConn.h"

namespace varnel::export_file {

namespace {

constexpr int kMaxNumberedNames = 1000;

// "name.xls", then "name-1.xls", "name-2.xls", ...
QString numbered(const QString& path, int n)
{
    if (n == 0)
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    return QDir(info.path())
        .filePath(QStringLiteral("%1-%2").arg(stem).arg(n) +
                  (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

} // namespace

const QString kXls = QStringLiteral(".xls");
const QString kXlsx = QStringLiteral(".xlsx");

ExportOutcome failed(const QString& why)
{
    ExportOutcome out;
    out.error = why;
    return out;
}

QString withEnding(const QString& path, const QString& ending)
{
    if (path.endsWith(ending, Qt::CaseInsensitive))
        return path;
    for (const QString& other : {kXlsx, kXls}) {
        if (path.endsWith(other, Qt::CaseInsensitive))
            return path.left(path.size() - other.size()) + ending;
    }
    return path + ending;
}

QString targetProblem(const ExportTarget& target)
{
    if (target.path.isEmpty())
        return QStringLiteral("no file name given");
    return {};
}

QString missingDatabase()
{
    const QString db = SQLConn::dbPath();
    if (!QFileInfo(db).isFile())
        return QStringLiteral("the database %1 does not exist").arg(db);
    return {};
}

ExportOutcome place(PendingFile& file, const ExportTarget& target, const QString& path, int records,
                    const QString& warning)
{
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        const QString name = target.replace ? path : numbered(path, n);
        const PendingFile::Placed placed = file.place(name, target.replace ? PendingFile::Existing::Replace
                                                                           : PendingFile::Existing::Keep);
        if (placed == PendingFile::Placed::Failed)
            return failed(QStringLiteral("cannot write %1: %2").arg(name, file.error()));
        if (placed == PendingFile::Placed::Done) {
            ExportOutcome out;
            out.ok = true;
            out.path = name;
            out.fileName = QFileInfo(name).fileName();
            out.records = records;
            out.warning = warning;
            return out;
        }
    }
    return failed(QStringLiteral("cannot write %1: the names up to %2 are all taken")
                      .arg(path, numbered(path, kMaxNumberedNames - 1)));
}

} // namespace varnel::export_file

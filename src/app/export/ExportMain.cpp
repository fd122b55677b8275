// varnel-export: the station's two spreadsheet exports from a shell, written
// by the same code as the pages' export buttons. It only reads the database
// (every connection read-only), so it is safe beside a running station.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <optional>

#include "common/AppPaths.h"
#include "export/HistoryExport.h"
#include "export/InventoryExport.h"
#include "inventory/LocalDays.h"
#include "log/ErrorLog.h"
#include "storage/SqliteConnection.h"

namespace {

using namespace varnel;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "Usage:\n"
    "  varnel-export alarms [--search TEXT] [--from TIME --to TIME] [--format xls|xlsx] [--out FILE] [--dir PROGRAM_DIR]\n"
    "  varnel-export history PRODUCT_ID [--from TIME --to TIME] [--format xls|xlsx] [--out FILE] [--dir PROGRAM_DIR]\n"
    "  varnel-export inventory [--from DATE --to DATE] [--out FILE] [--dir PROGRAM_DIR]\n"
    "  varnel-export --help\n"
    "\n"
    "Writes the workbook that the station's export buttons write:\n"
    "  alarms      the alarm history: every alarm record of the search, newest first\n"
    "              (the \"报警历史\" page's \"导出数据\")\n"
    "  history     every stored report of one instrument, newest first (the device\n"
    "              history window's \"导出\"); PRODUCT_ID as the tables show it,\n"
    "              e.g. 2012345678\n"
    "  inventory   the tank inventory (the \"库存报表\" page's \"导出数据\"): per\n"
    "              instrument its consumption, refills, daily mean, days to empty\n"
    "              and low-level date, and its days, as an .xlsx workbook of numbers;\n"
    "              DATE is \"yyyy-MM-dd\", both days included; default: the last 7\n"
    "              complete days\n"
    "\n"
    "Options:\n"
    "  --search TEXT  alarms of instruments whose name or product id contains TEXT\n"
    "                 (% and _ act as wildcards); empty or absent: all instruments\n"
    "  --from TIME    start of the range, local time \"yyyy-MM-dd HH:mm:ss\"\n"
    "  --to TIME      end of the range, the same form, not before --from; --from and\n"
    "                 --to go together, both ends included; without them, or both\n"
    "                 empty: the last 30 days (inventory: dates, see above)\n"
    "  --format F     xls or xlsx; default: the ending of --out, and without --out\n"
    "                 .xls up to 65535 records, .xlsx for more (inventory: .xlsx)\n"
    "  --out FILE     the file to write, ending in .xls or .xlsx as the format (an\n"
    "                 existing file is replaced); default: the desktop folder (XDG\n"
    "                 desktop directory, else ~/Desktop) under the name\n"
    "                 yyyyMMddHHmmss.xls (or .xlsx) of the local time, with -1, -2, ...\n"
    "                 before the ending when that name is taken\n"
    "  --dir DIR      the station's program directory, whose bin/data.db is read;\n"
    "                 default: the folder of this program\n"
    "  -h, --help     this text\n"
    "\n"
    "The database is opened read-only. An .xls sheet holds 65535 records below its\n"
    "header, an .xlsx sheet 1048575. A cell text longer than 32767 characters is cut\n"
    "(a warning line on stderr says so).\n"
    "On success the path written is printed and the exit code is 0. On failure one\n"
    "line goes to stderr, no file (and no folder) is written, and the exit code is 1\n"
    "(2 for a bad command line).\n";

struct Arguments {
    QString command;
    QString productId;
    std::optional<QString> search;
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<QString> out;
    std::optional<QString> dir;
    std::optional<QString> formatName;
    WorkbookFormat format = WorkbookFormat::Auto;
    bool help = false;
};

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The format an --out file's ending asks for, or nothing.
std::optional<WorkbookFormat> formatOfEnding(const QString& path)
{
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return WorkbookFormat::Xlsx;
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return WorkbookFormat::Xls;
    return std::nullopt;
}

struct UsageError {
    QString message;
};

void printErr(const QString& line)
{
    QTextStream err(stderr);
    err.setCodec("UTF-8");
    err << "varnel-export: " << line << "\n";
}

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// The inventory's own rules: whole days, and only an .xlsx workbook.
Arguments parseInventory(Arguments a, const QStringList& positional)
{
    if (!positional.isEmpty())
        throw UsageError{QStringLiteral("unexpected argument %1").arg(positional.first())};
    if (a.search)
        throw UsageError{QStringLiteral("--search is for alarms only")};
    if (a.formatName)
        throw UsageError{QStringLiteral("--format is not for inventory (always .xlsx)")};
    if (a.from.has_value() != a.to.has_value())
        throw UsageError{QStringLiteral("--from and --to go together")};
    if (a.from) {
        for (const QString& d : {*a.from, *a.to}) {
            if (!QDate::fromString(d, kDateFormat).isValid())
                throw UsageError{QStringLiteral("'%1' is not a date of the form \"yyyy-MM-dd\"").arg(d)};
        }
        if (QDate::fromString(*a.from, kDateFormat) > QDate::fromString(*a.to, kDateFormat))
            throw UsageError{QStringLiteral("--from %1 is after --to %2").arg(*a.from, *a.to)};
    }
    if (a.out && !a.out->endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        throw UsageError{QStringLiteral("--out %1 does not end in .xlsx").arg(*a.out)};
    if (a.dir && a.dir->isEmpty())
        throw UsageError{QStringLiteral("--dir needs a folder")};
    a.format = WorkbookFormat::Xlsx;
    return a;
}

Arguments parse(const QStringList& args)
{
    Arguments a;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            a.help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            positional << arg;
            continue;
        }
        QString name = arg;
        std::optional<QString> value;
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        std::optional<QString>* slot = nullptr;
        if (name == QLatin1String("--search"))
            slot = &a.search;
        else if (name == QLatin1String("--from"))
            slot = &a.from;
        else if (name == QLatin1String("--to"))
            slot = &a.to;
        else if (name == QLatin1String("--out"))
            slot = &a.out;
        else if (name == QLatin1String("--dir"))
            slot = &a.dir;
        else if (name == QLatin1String("--format"))
            slot = &a.formatName;
        else
            throw UsageError{QStringLiteral("unknown option %1 (see --help)").arg(name)};
        if (slot->has_value())
            throw UsageError{QStringLiteral("%1 given twice").arg(name)};
        if (!value) {
            if (i + 1 >= args.size())
                throw UsageError{QStringLiteral("%1 needs a value").arg(name)};
            value = args.at(++i); // may be empty: --search ""
        }
        *slot = *value;
    }
    if (a.help)
        return a;
    if (positional.isEmpty())
        throw UsageError{QStringLiteral("no command given: alarms, history or inventory (see --help)")};
    a.command = positional.takeFirst();
    if (a.command == QLatin1String("alarms")) {
        if (!positional.isEmpty())
            throw UsageError{QStringLiteral("unexpected argument %1").arg(positional.first())};
    } else if (a.command == QLatin1String("history")) {
        if (positional.isEmpty())
            throw UsageError{QStringLiteral("history needs the PRODUCT_ID of an instrument")};
        a.productId = positional.takeFirst().trimmed();
        if (!positional.isEmpty())
            throw UsageError{QStringLiteral("unexpected argument %1").arg(positional.first())};
        if (a.productId.isEmpty())
            throw UsageError{QStringLiteral("the PRODUCT_ID is empty")};
        if (a.search)
            throw UsageError{QStringLiteral("--search is for alarms only")};
    } else if (a.command == QLatin1String("inventory")) {
        return parseInventory(a, positional);
    } else {
        throw UsageError{
            QStringLiteral("unknown command %1: alarms, history or inventory (see --help)").arg(a.command)};
    }
    if (a.from.has_value() != a.to.has_value())
        throw UsageError{QStringLiteral("--from and --to go together")};
    if (a.from && a.from->isEmpty() != a.to->isEmpty())
        throw UsageError{QStringLiteral("--from and --to are both times, or both empty for the last 30 days")};
    for (const std::optional<QString>* t : {&a.from, &a.to}) {
        if (*t && !(*t)->isEmpty() && !QDateTime::fromString(**t, kTimeFormat).isValid())
            throw UsageError{QStringLiteral("'%1' is not a time of the form \"yyyy-MM-dd HH:mm:ss\"").arg(**t)};
    }
    if (a.from && !a.from->isEmpty() &&
        QDateTime::fromString(*a.from, kTimeFormat) > QDateTime::fromString(*a.to, kTimeFormat))
        throw UsageError{QStringLiteral("--from %1 is after --to %2").arg(*a.from, *a.to)};
    if (a.formatName) {
        if (*a.formatName == QLatin1String("xls"))
            a.format = WorkbookFormat::Xls;
        else if (*a.formatName == QLatin1String("xlsx"))
            a.format = WorkbookFormat::Xlsx;
        else
            throw UsageError{QStringLiteral("--format is xls or xlsx, not '%1'").arg(*a.formatName)};
    }
    if (a.out && a.out->isEmpty())
        throw UsageError{QStringLiteral("--out needs a file name")};
    if (a.out) {
        const std::optional<WorkbookFormat> ending = formatOfEnding(*a.out);
        if (!ending)
            throw UsageError{QStringLiteral("--out %1 does not end in .xls or .xlsx").arg(*a.out)};
        if (a.formatName && *ending != a.format)
            throw UsageError{QStringLiteral("--out %1 does not end in .%2").arg(*a.out, *a.formatName)};
        a.format = *ending;
    }
    if (a.dir && a.dir->isEmpty())
        throw UsageError{QStringLiteral("--dir needs a folder")};
    return a;
}

// The days asked for, or the last 7 complete ones.
inventory::Period inventoryPeriod(const Arguments& a)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    const QDate from = a.from ? QDate::fromString(*a.from, kDateFormat) : today.addDays(-7);
    const QDate to = a.to ? QDate::fromString(*a.to, kDateFormat) : today.addDays(-1);
    return {inventory::LocalDays::dayOf(from), inventory::LocalDays::dayOf(to), now.toSecsSinceEpoch()};
}

// The first message the database layer logged, for the line on stderr.
QString firstLoggedMessage(const QString& logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    const int cut = line.indexOf(QStringLiteral(" - "));
    QString message = cut >= 0 ? line.mid(cut + 3) : line;
    // The reason without the statement text, which would bury it.
    static const QRegularExpression statement(QStringLiteral("\\s\\((SELECT|WITH|INSERT|UPDATE|DELETE)\\b.*\\)$"));
    message.remove(statement);
    return message;
}

int run(const QStringList& argv)
{
    Arguments a;
    try {
        a = parse(argv);
    } catch (const UsageError& e) {
        printErr(e.message);
        return kExitUsage;
    }
    if (a.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }

    storage::setReadOnly(true);
    const QString dir = QFileInfo(a.dir.value_or(AppPaths::executableDir())).absoluteFilePath();
    if (!QFileInfo(dir).isDir()) {
        printErr(QStringLiteral("the program directory %1 does not exist").arg(dir));
        return kExitFailed;
    }
    AppPaths::setProgramDir(dir);

    // The station's own error log is left alone (the station rotates it);
    // what the database layer reports is kept aside for the line on stderr.
    QTemporaryDir scratch;
    std::unique_ptr<ErrorLog> log;
    if (scratch.isValid()) {
        try {
            log = std::make_unique<ErrorLog>(scratch.filePath(QStringLiteral("error.log")));
            ErrorLog::setInstance(log.get());
        } catch (const std::exception&) {
            // Without it the failure line only lacks the database's detail.
        }
    }

    const auto exportTo = [&a](const ExportTarget& target) {
        if (a.command == QLatin1String("inventory"))
            return InventoryExport::exportPeriod(inventoryPeriod(a), target);
        if (a.command == QLatin1String("alarms"))
            return HistoryExport::exportAlarms(
                {a.search.value_or(QString()), a.from.value_or(QString()), a.to.value_or(QString())}, target);
        return HistoryExport::exportDeviceHistory({a.productId, a.from.value_or(QString()), a.to.value_or(QString())},
                                                  target);
    };
    // The workbook library reports its failures on stderr as well; they are
    // in the outcome's error already, and stderr keeps to one line.
    FILE* const stderrBefore = stderr;
    FILE* const libraryLines = std::tmpfile();
    if (libraryLines)
        stderr = libraryLines;
    // A file named by the caller is replaced; the default name is never
    // taken from an earlier export (several runs a second all keep theirs).
    const ExportOutcome outcome = a.out ? exportTo({QFileInfo(*a.out).absoluteFilePath(), a.format, true})
                                        : HistoryExport::intoDesktopFolder(QDateTime::currentDateTime(),
                                                                           [&](const QString& path) {
                                                                               return exportTo({path, a.format, false});
                                                                           });
    stderr = stderrBefore;
    if (libraryLines)
        std::fclose(libraryLines);
    ErrorLog::setInstance(nullptr);

    if (!outcome.ok) {
        QString line = outcome.error;
        const QString detail = log ? firstLoggedMessage(log->filePath()) : QString();
        if (!detail.isEmpty())
            line += QStringLiteral(": ") + detail;
        printErr(line);
        return kExitFailed;
    }
    if (!outcome.warning.isEmpty())
        printErr(QStringLiteral("warning: ") + outcome.warning);
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << outcome.path << "\n";
    out.flush();
    return out.status() == QTextStream::Ok ? 0 : kExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return run(args);
}

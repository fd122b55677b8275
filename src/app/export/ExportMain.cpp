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
#include "log/ErrorLog.h"
#include "storage/SqliteConnection.h"

namespace {

using namespace varnel;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "Usage:\n"
    "  varnel-export alarms [--search TEXT] [--from TIME --to TIME] [--out FILE] [--dir PROGRAM_DIR]\n"
    "  varnel-export history PRODUCT_ID [--from TIME --to TIME] [--out FILE] [--dir PROGRAM_DIR]\n"
    "  varnel-export --help\n"
    "\n"
    "Writes the workbook (.xls) that the station's export buttons write:\n"
    "  alarms      the alarm history: every alarm record of the search, newest first\n"
    "              (the \"报警历史\" page's \"导出数据\")\n"
    "  history     every stored report of one instrument, newest first (the device\n"
    "              history window's \"导出\"); PRODUCT_ID as the tables show it,\n"
    "              e.g. 2012345678\n"
    "\n"
    "Options:\n"
    "  --search TEXT  alarms of instruments whose name or product id contains TEXT\n"
    "                 (% and _ act as wildcards); empty or absent: all instruments\n"
    "  --from TIME    start of the range, local time \"yyyy-MM-dd HH:mm:ss\"\n"
    "  --to TIME      end of the range, the same form; --from and --to go together,\n"
    "                 both ends included; without them: the last 30 days\n"
    "  --out FILE     the file to write (an existing file is replaced); default: the\n"
    "                 desktop folder (XDG desktop directory, else ~/Desktop) under the\n"
    "                 name yyyyMMddHHmmss.xls of the local time\n"
    "  --dir DIR      the station's program directory, whose bin/data.db is read;\n"
    "                 default: the folder of this program\n"
    "  -h, --help     this text\n"
    "\n"
    "The database is opened read-only. A sheet holds 65535 records below its header;\n"
    "a larger result is refused.\n"
    "On success the path written is printed and the exit code is 0. On failure one\n"
    "line goes to stderr, no file is written, and the exit code is 1 (2 for a bad\n"
    "command line).\n";

struct Arguments {
    QString command;
    QString productId;
    std::optional<QString> search;
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<QString> out;
    std::optional<QString> dir;
    bool help = false;
};

struct UsageError {
    QString message;
};

void printErr(const QString& line)
{
    QTextStream err(stderr);
    err.setCodec("UTF-8");
    err << "varnel-export: " << line << "\n";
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
        throw UsageError{QStringLiteral("no command given: alarms or history (see --help)")};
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
    } else {
        throw UsageError{QStringLiteral("unknown command %1: alarms or history (see --help)").arg(a.command)};
    }
    if (a.from.has_value() != a.to.has_value())
        throw UsageError{QStringLiteral("--from and --to go together")};
    for (const std::optional<QString>* t : {&a.from, &a.to}) {
        if (*t && !QDateTime::fromString(**t, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
            throw UsageError{
                QStringLiteral("'%1' is not a time of the form \"yyyy-MM-dd HH:mm:ss\"").arg(**t)};
    }
    if (a.out && a.out->isEmpty())
        throw UsageError{QStringLiteral("--out needs a file name")};
    if (a.dir && a.dir->isEmpty())
        throw UsageError{QStringLiteral("--dir needs a folder")};
    return a;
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

    QString path;
    if (a.out) {
        path = QFileInfo(*a.out).absoluteFilePath();
    } else {
        QString why;
        const QString desktop = HistoryExport::desktopFolder(&why);
        if (desktop.isEmpty()) {
            printErr(why);
            return kExitFailed;
        }
        path = desktop + QLatin1Char('/') + HistoryExport::timestampFileName(QDateTime::currentDateTime());
    }

    ExportOutcome outcome;
    if (a.command == QLatin1String("alarms"))
        outcome = HistoryExport::exportAlarms({a.search.value_or(QString()), a.from.value_or(QString()),
                                               a.to.value_or(QString())},
                                              path);
    else
        outcome = HistoryExport::exportDeviceHistory(
            {a.productId, a.from.value_or(QString()), a.to.value_or(QString())}, path);
    ErrorLog::setInstance(nullptr);

    if (!outcome.ok) {
        QString line = outcome.error;
        const QString detail = log ? firstLoggedMessage(log->filePath()) : QString();
        if (!detail.isEmpty())
            line += QStringLiteral(": ") + detail;
        printErr(line);
        return kExitFailed;
    }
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

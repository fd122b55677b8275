#include "export/HistoryExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <exception>
#include <functional>

#include "display/DisplayFormat.h"
#include "settings/AtomicFileWriter.h"
#include "storage/SQLConn.h"
#include "xls/Workbook.h"

namespace varnel {

namespace {

// A sheet of 65,536 rows: the header and 65,535 records.
constexpr int kMaxRecords = xls::Workbook::kMaxRows - 1;

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QStringList header(const QString& weightTitle)
{
    return {QStringLiteral("储罐名称"), QStringLiteral("ID"),      QStringLiteral("液位 %"),
            QStringLiteral("液位高度 cm"), QStringLiteral("压力 MPa"), QStringLiteral("温度 ℃"),
            weightTitle,                QStringLiteral("时间")};
}

QString text(const QVariant& v)
{
    return display::isMissing(v) ? QString() : v.toString();
}

// The seven cells after the name, as the tables show them.
QStringList readingCells(const Record& r)
{
    const QVariant level = r.value(QStringLiteral("percent_status"));
    return {text(r.value(QStringLiteral("product_id"))),
            display::percentText(r.value(QStringLiteral("percent")), level),
            display::liquidHeightText(r.value(QStringLiteral("liquid_height")), level),
            display::pressureText(r.value(QStringLiteral("pressure")), r.value(QStringLiteral("pressure_status"))),
            display::temperatureText(r.value(QStringLiteral("temperature")),
                                     r.value(QStringLiteral("temperature_status"))),
            display::qualityText(r.value(QStringLiteral("quality")), level),
            text(r.value(QStringLiteral("send_time")))};
}

// Why a range cannot be queried, or nothing. Either time empty: the
// query's own 30-day default.
QString badRange(const QString& start, const QString& end)
{
    if (start.isEmpty() || end.isEmpty())
        return {};
    for (const QString& t : {start, end}) {
        if (!QDateTime::fromString(t.trimmed(), kTimeFormat).isValid())
            return QStringLiteral("'%1' is not a time of the form %2").arg(t, kTimeFormat);
    }
    return {};
}

QString missingDatabase()
{
    const QString db = SQLConn::dbPath();
    if (!QFileInfo(db).isFile())
        return QStringLiteral("the database %1 does not exist").arg(db);
    return {};
}

QString tooMany()
{
    return QStringLiteral("more than %1 records match; a worksheet holds at most %1 below its header")
        .arg(kMaxRecords);
}

ExportOutcome failed(const QString& why)
{
    ExportOutcome out;
    out.error = why;
    return out;
}

// Rows -> workbook -> file under a temporary name, renamed into place.
ExportOutcome write(const QString& filePath, const xls::Workbook& book)
{
    if (filePath.isEmpty())
        return failed(QStringLiteral("no file name given"));
    const QString error = AtomicFileWriter::write(filePath, book.fileContent());
    if (!error.isEmpty())
        return failed(QStringLiteral("cannot write %1: %2").arg(filePath, error));
    ExportOutcome out;
    out.ok = true;
    out.path = filePath;
    out.fileName = QFileInfo(filePath).fileName();
    out.records = book.rowCount() - 1;
    return out;
}

// A record that cannot be formatted fails the export, naming the record.
QString recordProblem(int index, const Record& r, const std::exception& e)
{
    return QStringLiteral("record %1 (%2 %3): %4")
        .arg(index + 1)
        .arg(text(r.value(QStringLiteral("product_id"))), text(r.value(QStringLiteral("send_time"))),
             QString::fromUtf8(e.what()));
}

// The desktop directory as xdg-user-dirs records it: XDG_DESKTOP_DIR="$HOME/..."
// or an absolute path, in user-dirs.dirs (UTF-8, whatever the locale).
QString xdgDesktopDir(const QString& home)
{
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = home + QStringLiteral("/.config");
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString found;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(QLatin1String("XDG_DESKTOP_DIR=")))
            continue;
        QString value = line.mid(16).trimmed();
        if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
            continue;
        value = value.mid(1, value.size() - 2);
        if (value == QLatin1String("$HOME") || value.startsWith(QLatin1String("$HOME/")))
            value = home + value.mid(5);
        else if (!value.startsWith(QLatin1Char('/')))
            continue; // neither form the file allows
        found = QDir::cleanPath(value); // the last assignment counts, as in a shell
    }
    return found;
}

// Fills the sheet from rows handed over one at a time, so an export never
// holds all its records at once; stops at the first record past the sheet's
// capacity or the first that cannot be formatted.
class SheetFiller {
public:
    SheetFiller(xls::Workbook& book, std::function<QString(const Record&)> name)
        : m_book(book), m_name(std::move(name))
    {
    }
    bool add(const Record& r)
    {
        if (m_records == kMaxRecords) {
            m_problem = tooMany();
            return false;
        }
        try {
            m_book.appendRow(QStringList{m_name(r)} + readingCells(r));
        } catch (const std::exception& e) {
            m_problem = recordProblem(m_records, r, e);
            return false;
        }
        ++m_records;
        return true;
    }
    // Why the sheet is not complete, or nothing.
    const QString& problem() const { return m_problem; }

private:
    xls::Workbook& m_book;
    std::function<QString(const Record&)> m_name;
    int m_records = 0;
    QString m_problem;
};

} // namespace

QString HistoryExport::desktopFolder(QString* error)
{
    const QString home = QDir::homePath();
    QString dir = xdgDesktopDir(home);
    if (dir.isEmpty())
        dir = home + QStringLiteral("/Desktop");
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir()) {
        if (error)
            *error = QStringLiteral("the desktop folder %1 is not a folder").arg(dir);
        return {};
    }
    if (!info.exists() && !QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create the desktop folder %1").arg(dir);
        return {};
    }
    return dir;
}

QString HistoryExport::timestampFileName(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".xls");
}


ExportOutcome HistoryExport::exportAlarms(const AlarmExportQuery& query, const QString& filePath)
{
    if (const QString why = badRange(query.start, query.end); !why.isEmpty())
        return failed(why);
    if (const QString why = missingDatabase(); !why.isEmpty())
        return failed(why);

    xls::Workbook book;
    book.appendRow(header(QStringLiteral("介质质量")));
    SheetFiller sheet(book,
                      [](const Record& r) { return display::textOrDash(r.value(QStringLiteral("device_name"))); });
    const bool queried = SQLConn::device_alarm_rows(query.search, query.start, query.end,
                                                    [&sheet](const Record& r) { return sheet.add(r); });
    if (!sheet.problem().isEmpty())
        return failed(sheet.problem());
    if (!queried)
        return failed(QStringLiteral("the alarm history query failed"));
    return write(filePath, book);
}

ExportOutcome HistoryExport::exportDeviceHistory(const DeviceExportQuery& query, const QString& filePath)
{
    if (query.productId.isEmpty())
        return failed(QStringLiteral("no instrument given"));
    if (const QString why = badRange(query.start, query.end); !why.isEmpty())
        return failed(why);
    if (const QString why = missingDatabase(); !why.isEmpty())
        return failed(why);

    xls::Workbook book;
    book.appendRow(header(QStringLiteral("介质质量 kg")));
    // One name for every row: the instrument's own, a blank cell without one.
    QString name;
    SheetFiller sheet(book, [&name](const Record&) { return name; });
    const bool queried = SQLConn::device_history_rows(
        query.productId, query.start, query.end,
        [&name](const Record& device) { name = text(device.value(QStringLiteral("device_name"))); },
        [&sheet](const Record& r) { return sheet.add(r); });
    if (!sheet.problem().isEmpty())
        return failed(sheet.problem());
    if (!queried) {
        // No result is also what an instrument without a realtime_data row gives.
        const std::optional<RecordList> known = SQLConn::executeQuery(
            QStringLiteral("SELECT product_id FROM realtime_data WHERE product_id = ?"), {query.productId});
        if (known && known->isEmpty())
            return failed(QStringLiteral("no instrument %1 in the database").arg(query.productId));
        return failed(QStringLiteral("the history query of instrument %1 failed").arg(query.productId));
    }
    return write(filePath, book);
}

} // namespace varnel

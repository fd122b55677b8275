#include "export/HistoryExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <exception>
#include <memory>
#include <optional>

#include "display/DisplayFormat.h"
#include "export/ExportFile.h"
#include "export/PendingFile.h"
#include "export/SheetFeeder.h"
#include "storage/SQLConn.h"
#include "xls/Workbook.h"
#include "xls/XlsxWorkbook.h"

namespace varnel {

namespace {

static_assert(HistoryExport::kMaxXlsRecords == xls::Workbook::kMaxRows - 1, "the header and the records");
constexpr int kMaxXlsxRecords = xls::XlsxWorkbook::kMaxRows - 1;

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
using export_file::failed;
using export_file::kXls;
using export_file::kXlsx;
using export_file::withEnding;

QStringList header(const QString& weightTitle)
{
    return {QStringLiteral("储罐名称"),
            QStringLiteral("ID"),
            QStringLiteral("液位 %"),
            QStringLiteral("液位高度 cm"),
            QStringLiteral("压力 MPa"),
            QStringLiteral("温度 ℃"),
            weightTitle,
            QStringLiteral("时间")};
}

QString text(const QVariant& v)
{
    return display::isMissing(v) ? QString() : v.toString();
}

// The seven cells after the name, as the tables show them.
QStringList readingCells(const Record& r)
{
    const QVariant level = r.value(QStringLiteral("percent_status"));
    return {
        text(r.value(QStringLiteral("product_id"))),
        display::percentText(r.value(QStringLiteral("percent")), level),
        display::liquidHeightText(r.value(QStringLiteral("liquid_height")), level),
        display::pressureText(r.value(QStringLiteral("pressure")), r.value(QStringLiteral("pressure_status"))),
        display::temperatureText(r.value(QStringLiteral("temperature")), r.value(QStringLiteral("temperature_status"))),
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

// A record that cannot be formatted fails the export, naming the record.
QString recordProblem(int index, const Record& r, const QString& why)
{
    return QStringLiteral("record %1 (%2 %3): %4")
        .arg(index + 1)
        .arg(text(r.value(QStringLiteral("product_id"))), text(r.value(QStringLiteral("send_time"))), why);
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
            continue;                   // neither form the file allows
        found = QDir::cleanPath(value); // the last assignment counts, as in a shell
    }
    return found;
}

// The sheet of one export, filled from rows handed over one at a time. The
// records go to an .xls workbook (held in memory until written) while they
// fit one; more records go to an .xlsx workbook, written row by row to its
// file: from the start when they were counted, else from the first record
// past the .xls sheet on, with the rows so far. Stops at the first record that
// cannot be formatted or does not fit the format asked for.
class ExportSheet {
public:
    // `counted`: the records known to match, up to kMaxXlsRecords + 1 (the
    // .xlsx goes first when they do not fit an .xls sheet).
    ExportSheet(const ExportTarget& target, const QStringList& titles, std::function<QString(const Record&)> name,
                qlonglong counted)
        : m_target(target), m_folder(QFileInfo(target.path).absolutePath()), m_name(std::move(name))
    {
        if (target.format == WorkbookFormat::Xlsx ||
            (target.format == WorkbookFormat::Auto && counted > HistoryExport::kMaxXlsRecords)) {
            startXlsx(titles);
        } else {
            m_xls.emplace();
            m_xls->appendRow(titles, xls::RowStyle::Header);
        }
    }

    bool add(const Record& r)
    {
        if (!m_problem.isEmpty())
            return false;
        if (m_xls && m_records == HistoryExport::kMaxXlsRecords) {
            if (m_target.format == WorkbookFormat::Xls) {
                m_problem = QStringLiteral(
                                "more than %1 records match; an .xls sheet holds at most %1 below its "
                                "header (.xlsx holds more)")
                                .arg(HistoryExport::kMaxXlsRecords);
                return false;
            }
            if (!moveToXlsx())
                return false;
        }
        if (m_records == kMaxXlsxRecords) {
            m_problem = QStringLiteral("more than %1 records match; a worksheet holds at most %1 below its header")
                            .arg(kMaxXlsxRecords);
            return false;
        }
        try {
            QStringList cells = QStringList{m_name(r)} + readingCells(r);
            cutLongTexts(cells);
            if (m_xls) {
                m_xls->appendRow(cells);
            } else if (!m_feeder->push(std::move(cells))) {
                m_problem = QStringLiteral("cannot write the .xlsx workbook: %1").arg(m_feeder->finish());
                return false;
            }
        } catch (const std::exception& e) {
            m_problem = recordProblem(m_records, r, QString::fromUtf8(e.what()));
            return false;
        }
        ++m_records;
        return true;
    }

    // Why the sheet is not complete, or nothing.
    const QString& problem() const { return m_problem; }

    // Writes the file and gives it its name.
    ExportOutcome finish()
    {
        if (!m_problem.isEmpty())
            return failed(m_problem);
        const QString path = withEnding(m_target.path, m_xls ? kXls : kXlsx);
        if (m_xls) {
            m_file = std::make_unique<PendingFile>(m_folder);
            if (!m_file->isOpen())
                return failed(QStringLiteral("cannot write %1: %2").arg(path, m_file->error()));
            const QByteArray content = m_xls->fileContent();
            m_xls.reset();
            if (!m_file->write(content))
                return failed(QStringLiteral("cannot write %1: %2").arg(path, m_file->error()));
        } else {
            if (const QString why = m_feeder->finish(); !why.isEmpty())
                return failed(QStringLiteral("cannot write %1: %2").arg(path, why));
            try {
                m_xlsx->close();
            } catch (const std::exception& e) {
                return failed(QStringLiteral("cannot write %1: %2").arg(path, QString::fromUtf8(e.what())));
            }
        }
        return export_file::place(*m_file, m_target, path, m_records, cutWarning());
    }

private:
    bool startXlsx(const QStringList& titles)
    {
        m_file = std::make_unique<PendingFile>(m_folder);
        const QString path = withEnding(m_target.path, kXlsx);
        if (!m_file->isOpen()) {
            m_problem = QStringLiteral("cannot write %1: %2").arg(path, m_file->error());
            return false;
        }
        try {
            m_xlsx = std::make_unique<xls::XlsxWorkbook>(m_file->writePath(), m_folder);
            m_sheet = &m_xlsx->addSheet(QStringLiteral("Sheet1"));
            m_sheet->appendRow(titles, xls::RowStyle::Header);
            m_sheet->freezeRows(1);
        } catch (const std::exception& e) {
            m_problem = QStringLiteral("cannot write %1: %2").arg(path, QString::fromUtf8(e.what()));
            return false;
        }
        m_feeder = std::make_unique<SheetFeeder>(*m_sheet);
        return true;
    }

    // The rows so far, header first, into a new .xlsx workbook.
    bool moveToXlsx()
    {
        if (!startXlsx(m_xls->row(0)))
            return false;
        for (int row = 1; row < m_xls->rowCount(); ++row) {
            if (!m_feeder->push(m_xls->row(row))) {
                m_problem = QStringLiteral("cannot write the .xlsx workbook: %1").arg(m_feeder->finish());
                return false;
            }
        }
        m_xls.reset();
        return true;
    }

    // A cell holds 32,767 characters: a longer text (a name from the cloud)
    // keeps its start and "…", so the export still goes out.
    void cutLongTexts(QStringList& cells)
    {
        for (int c = 0; c < cells.size(); ++c) {
            QString& t = cells[c];
            if (t.size() <= HistoryExport::kMaxCellText)
                continue;
            int keep = HistoryExport::kMaxCellText - 1;
            if (t.at(keep - 1).isHighSurrogate())
                --keep; // never half a character
            t = t.left(keep) + QChar(0x2026);
            if (m_cut++ == 0)
                m_firstCut = QStringLiteral("record %1, column %2").arg(m_records + 1).arg(c + 1);
        }
    }

    QString cutWarning() const
    {
        if (m_cut == 0)
            return {};
        return QStringLiteral("%1 cell text(s) longer than %2 characters cut to %3 and \"…\" (first: %4)")
            .arg(m_cut)
            .arg(HistoryExport::kMaxCellText)
            .arg(HistoryExport::kMaxCellText - 1)
            .arg(m_firstCut);
    }

    ExportTarget m_target;
    QString m_folder;
    std::function<QString(const Record&)> m_name;
    std::optional<xls::Workbook> m_xls;
    std::unique_ptr<PendingFile> m_file;
    std::unique_ptr<xls::XlsxWorkbook> m_xlsx;
    xls::XlsxWorkbook::Sheet* m_sheet = nullptr;
    std::unique_ptr<SheetFeeder> m_feeder; // after m_xlsx: goes first
    int m_records = 0;
    int m_cut = 0;
    QString m_firstCut;
    QString m_problem;
};

} // namespace

QString HistoryExport::desktopFolder(QString* error, QStringList* created)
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
    if (!info.exists()) {
        QStringList missing; // deepest first
        for (QString d = QDir::cleanPath(dir); !QFileInfo::exists(d) && !QDir(d).isRoot();
             d = QFileInfo(d).absolutePath())
            missing << d;
        if (!QDir().mkpath(dir)) {
            if (error)
                *error = QStringLiteral("cannot create the desktop folder %1").arg(dir);
            for (const QString& d : missing)
                QDir().rmdir(d);
            return {};
        }
        if (created)
            *created << missing;
    }
    return dir;
}

QString HistoryExport::timestampFileName(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyyMMddHHmmss")) + kXls;
}

ExportOutcome HistoryExport::intoDesktopFolder(const QDateTime& now,
                                               const std::function<ExportOutcome(const QString& path)>& write)
{
    QString why;
    QStringList created;
    const QString folder = desktopFolder(&why, &created);
    if (folder.isEmpty())
        return failed(why.isEmpty() ? QStringLiteral("no desktop folder") : why);
    ExportOutcome outcome = write(QDir(folder).filePath(timestampFileName(now)));
    if (!outcome.ok) {
        for (const QString& d : created)
            QDir().rmdir(d); // only an empty folder goes
    }
    return outcome;
}

ExportOutcome HistoryExport::exportAlarms(const AlarmExportQuery& query, const ExportTarget& target)
{
    for (const QString& why :
         {export_file::targetProblem(target), badRange(query.start, query.end), export_file::missingDatabase()}) {
        if (!why.isEmpty())
            return failed(why);
    }
    // Counted first where the format is to be chosen; records arriving
    // meanwhile still find their way (see ExportSheet).
    const qlonglong counted =
        target.format != WorkbookFormat::Auto
            ? 0
            : SQLConn::device_alarm_count(query.search, query.start, query.end, kMaxXlsRecords + 1).value_or(0);
    ExportSheet sheet(
        target, header(QStringLiteral("介质质量")),
        [](const Record& r) { return display::textOrDash(r.value(QStringLiteral("device_name"))); }, counted);
    if (!sheet.problem().isEmpty())
        return failed(sheet.problem());
    const bool queried = SQLConn::device_alarm_rows(query.search, query.start, query.end,
                                                    [&sheet](const Record& r) { return sheet.add(r); });
    if (!sheet.problem().isEmpty())
        return failed(sheet.problem());
    if (!queried)
        return failed(QStringLiteral("the alarm history query failed"));
    return sheet.finish();
}

ExportOutcome HistoryExport::exportDeviceHistory(const DeviceExportQuery& query, const ExportTarget& target)
{
    if (query.productId.isEmpty())
        return failed(QStringLiteral("no instrument given"));
    for (const QString& why :
         {export_file::targetProblem(target), badRange(query.start, query.end), export_file::missingDatabase()}) {
        if (!why.isEmpty())
            return failed(why);
    }
    // One name for every row: the instrument's own, a blank cell without one.
    QString name;
    const qlonglong counted =
        target.format != WorkbookFormat::Auto
            ? 0
            : SQLConn::device_history_count(query.productId, query.start, query.end, kMaxXlsRecords + 1).value_or(0);
    ExportSheet sheet(
        target, header(QStringLiteral("介质质量 kg")), [&name](const Record&) { return name; }, counted);
    if (!sheet.problem().isEmpty())
        return failed(sheet.problem());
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
    return sheet.finish();
}

} // namespace varnel

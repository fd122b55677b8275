#include "export/InventoryExport.h"

#include <QFileInfo>
#include <exception>

#include "common/NumberText.h"
#include "display/DisplayFormat.h"
#include "export/ExportFile.h"
#include "export/PendingFile.h"
#include "inventory/InventoryTexts.h"
#include "xls/XlsxWorkbook.h"

namespace varnel {

namespace {

using inventory::DayLine;
using inventory::TankInventory;
using xls::Cell;

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kOneDecimal = QStringLiteral("0.0");

Cell kg(double weight)
{
    return roundTo(weight, 1);
}

Cell kg(const std::optional<double>& weight)
{
    return weight ? kg(*weight) : Cell{};
}

Cell count(int n)
{
    return static_cast<double>(n);
}

// A name from the cloud longer than a cell holds keeps its start and "…".
QString cellText(const QVariant& value, int* cut)
{
    QString t = display::isMissing(value) ? QString() : value.toString();
    if (t.size() > xls::kMaxTextLength) {
        int keep = xls::kMaxTextLength - 1;
        if (t.at(keep - 1).isHighSurrogate())
            --keep;
        t = t.left(keep) + QChar(0x2026);
        ++*cut;
    }
    return t;
}

// No medium (or an unknown code): a blank cell.
QString medium(const QVariant& media)
{
    const QString name = inventory::InventoryTexts::medium(media);
    return name == QLatin1String("-") ? QString() : name;
}

void writeHeader(xls::XlsxWorkbook::Sheet& sheet, const QStringList& titles)
{
    sheet.appendRow(titles, xls::RowStyle::Header);
    sheet.freezeRows(1);
}

// The workbook of `report`, whose tanks all have their figures.
ExportOutcome writeReport(const inventory::InventoryReport& report, const ExportTarget& target)
{
    if (const QString why = export_file::targetProblem(target); !why.isEmpty())
        return export_file::failed(why);
    const QString path = export_file::withEnding(target.path, export_file::kXlsx);
    const QString folder = QFileInfo(path).absolutePath();
    PendingFile file(folder);
    if (!file.isOpen())
        return export_file::failed(QStringLiteral("cannot write %1: %2").arg(path, file.error()));
    int cut = 0;
    try {
        xls::XlsxWorkbook book(file.writePath(), folder);
        xls::XlsxWorkbook::Sheet& summary = book.addSheet(QStringLiteral("汇总"));
        writeHeader(summary, InventoryExport::summaryHeader());
        for (int column : {3, 4, 5, 6, 8, 9})
            summary.setNumberFormat(column, kOneDecimal);
        for (const TankInventory& tank : report.tanks) {
            const inventory::Inventory& inv = tank.inventory;
            const bool reported = tank.reported();
            const QString pid = cellText(tank.device.value(QStringLiteral("product_id")), &cut);
            summary.appendRow({cellText(tank.device.value(QStringLiteral("device_name")), &cut), pid,
                               medium(tank.device.value(QStringLiteral("media"))), kg(tank.limits.current),
                               kg(tank.limits.fillable), reported ? kg(inv.consumed) : Cell{},
                               reported ? kg(inv.refilled) : Cell{}, reported ? count(inv.refills) : Cell{},
                               kg(inv.dailyMean), inv.daysToEmpty ? Cell(*inv.daysToEmpty) : Cell{},
                               inv.lowLevelDate ? Cell(inv.lowLevelDate->toString(kDateFormat)) : Cell{},
                               reported ? count(inv.abnormalDays) : Cell{}});
        }
        xls::XlsxWorkbook::Sheet& days = book.addSheet(QStringLiteral("每日明细"));
        writeHeader(days, InventoryExport::dayHeader());
        for (int column : {3, 4, 6, 7})
            days.setNumberFormat(column, kOneDecimal);
        for (const TankInventory& tank : report.tanks) {
            const QString name = cellText(tank.device.value(QStringLiteral("device_name")), &cut);
            const QString pid = cellText(tank.device.value(QStringLiteral("product_id")), &cut);
            for (const DayLine& d : tank.inventory.days)
                days.appendRow({name, pid, d.date.toString(kDateFormat), kg(d.opening), kg(d.closing), count(d.refills),
                                kg(d.refilled), kg(d.consumption),
                                d.abnormal ? Cell(QStringLiteral("异常消耗")) : Cell{}});
        }
        book.close();
    } catch (const std::exception& e) {
        return export_file::failed(QStringLiteral("cannot write %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    const QString warning =
        cut ? QStringLiteral("%1 name(s) longer than %2 characters cut").arg(cut).arg(xls::kMaxTextLength) : QString();
    return export_file::place(file, target, path, report.tanks.size(), warning);
}

} // namespace

const QStringList& InventoryExport::summaryHeader()
{
    static const QStringList titles = {
        QStringLiteral("储罐名称"),     QStringLiteral("ID"),           QStringLiteral("介质"),
        QStringLiteral("当前质量 kg"),  QStringLiteral("可充装量 kg"),  QStringLiteral("期间消耗 kg"),
        QStringLiteral("期间充装 kg"),  QStringLiteral("充装次数"),     QStringLiteral("日均消耗 kg"),
        QStringLiteral("预计可用天数"), QStringLiteral("预计到达下限"), QStringLiteral("异常天数")};
    return titles;
}

const QStringList& InventoryExport::dayHeader()
{
    static const QStringList titles = {
        QStringLiteral("储罐名称"),    QStringLiteral("ID"),          QStringLiteral("日期"),
        QStringLiteral("期初质量 kg"), QStringLiteral("期末质量 kg"), QStringLiteral("充装次数"),
        QStringLiteral("充装量 kg"),   QStringLiteral("消耗量 kg"),   QStringLiteral("异常")};
    return titles;
}

ExportOutcome InventoryExport::exportPeriod(const inventory::Period& period, const ExportTarget& target)
{
    for (const QString& why : {export_file::targetProblem(target), export_file::missingDatabase()}) {
        if (!why.isEmpty())
            return export_file::failed(why);
    }
    if (period.fromDay > period.toDay)
        return export_file::failed(QStringLiteral("the range starts after it ends"));
    QString why;
    const std::optional<inventory::InventoryReport> report = inventory::InventoryQuery::run(
        period, inventory::InventoryQuery::kComplete, &why);
    if (!report)
        return export_file::failed(QStringLiteral("the inventory query failed: %1").arg(why));
    return writeReport(*report, target);
}

} // namespace varnel

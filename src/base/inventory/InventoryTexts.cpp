#include "inventory/InventoryTexts.h"

#include <cmath>
#include <exception>

#include "common/NumberText.h"
#include "display/DisplayFormat.h"

namespace varnel::inventory {

namespace {

const QString kDash = QStringLiteral("-");

QString weight(double kg)
{
    return display::qualityText(kg, QVariant());
}

QString weight(const std::optional<double>& kg)
{
    return kg ? weight(*kg) : kDash;
}

} // namespace

QString InventoryTexts::medium(const QVariant& media)
{
    try {
        return display::mediumShortName(media);
    } catch (const std::exception&) {
        return kDash;
    }
}

const QStringList& InventoryTexts::summaryHeader()
{
    static const QStringList titles = {
        QStringLiteral("储罐名称"),     QStringLiteral("ID"),           QStringLiteral("介质"),
        QStringLiteral("当前质量"),     QStringLiteral("可充装量"),     QStringLiteral("期间消耗"),
        QStringLiteral("期间充装"),     QStringLiteral("充装次数"),     QStringLiteral("日均消耗"),
        QStringLiteral("预计可用天数"), QStringLiteral("预计到达下限"), QStringLiteral("异常天数")};
    return titles;
}

const QStringList& InventoryTexts::dayHeader()
{
    static const QStringList titles = {
        QStringLiteral("日期"),   QStringLiteral("期初质量"), QStringLiteral("期末质量"), QStringLiteral("充装次数"),
        QStringLiteral("充装量"), QStringLiteral("消耗量"),   QStringLiteral("异常")};
    return titles;
}

QStringList InventoryTexts::summary(const TankInventory& tank)
{
    const Inventory& inv = tank.inventory;
    const bool reported = tank.reported();
    return {display::textOrDash(tank.device.value(QStringLiteral("device_name"))),
            tank.device.value(QStringLiteral("product_id")).toString(),
            medium(tank.device.value(QStringLiteral("media"))),
            weight(tank.limits.current),
            weight(tank.limits.fillable),
            reported ? weight(inv.consumed) : kDash,
            reported ? weight(inv.refilled) : kDash,
            reported ? QString::number(inv.refills) : kDash,
            weight(inv.dailyMean),
            inv.daysToEmpty ? fixedText(*inv.daysToEmpty, 1) : kDash,
            inv.lowLevelDate ? inv.lowLevelDate->toString(QStringLiteral("yyyy-MM-dd")) : kDash,
            reported ? QString::number(inv.abnormalDays) : kDash};
}

QStringList InventoryTexts::day(const DayLine& line)
{
    return {line.date.toString(QStringLiteral("yyyy-MM-dd")),
            weight(line.opening),
            weight(line.closing),
            QString::number(line.refills),
            weight(line.refilled),
            weight(line.consumption),
            line.abnormal ? QStringLiteral("异常消耗") : QString()};
}

QString InventoryTexts::notice(const InventoryReport& report)
{
    if (report.pending == 0)
        return {};
    return QStringLiteral("历史数据整理中 (已整理 %1%), %2 台仪表的库存稍后显示")
        .arg(static_cast<int>(std::floor(report.summed * 100)))
        .arg(report.pending);
}

} // namespace varnel::inventory

#pragma once
// How the inventory page writes a tank's row and its days: weights by the
// tank list's rules (kg below 1,000, t above), "-" where there is nothing.
// No widgets.
#include <QString>
#include <QStringList>

#include "inventory/InventoryQuery.h"

namespace varnel::inventory {

class InventoryTexts {
public:
    static const QStringList& summaryHeader();
    static const QStringList& dayHeader();
    // 储罐名称, ID, 介质, 当前质量, 可充装量, 期间消耗, 期间充装, 充装次数,
    // 日均消耗, 预计可用天数, 预计到达下限, 异常天数.
    static QStringList summary(const TankInventory& tank);
    // 日期, 期初质量, 期末质量, 充装次数, 充装量, 消耗量, 异常.
    static QStringList day(const DayLine& line);
    // The medium's short name, "-" for none or an unknown code.
    static QString medium(const QVariant& media);
    // The line over the table while figures are still being summed, or nothing.
    static QString notice(const InventoryReport& report);
};

} // namespace varnel::inventory

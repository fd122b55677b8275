#include "display/StatusTexts.h"

namespace varnel {

QList<StatusNotice> headNotices(const StationStatus::Snapshot& status)
{
    QList<StatusNotice> notices;
    if (status.serial.known && !status.serial.open) {
        QString tip = status.serial.port;
        if (!status.serial.problem.isEmpty())
            tip += QStringLiteral(": ") + status.serial.problem;
        notices.append({QStringLiteral("串口 未连接"), tip});
    }
    if (status.storage.failing) {
        notices.append({QStringLiteral("数据库写入失败: %1 (%2 条待存)")
                            .arg(status.storage.reason)
                            .arg(status.storage.kept),
                        status.storage.reason});
    }
    if (status.disk.low) {
        const QString text =
            QStringLiteral("磁盘空间不足: 剩余 %1 GB").arg(QString::number(status.disk.freeGb, 'f', 1));
        notices.append({text, text});
    }
    return notices;
}

} // namespace varnel

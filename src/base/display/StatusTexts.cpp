#include "display/StatusTexts.h"

#include <QDateTime>
#include <algorithm>

#include "display/DisplayFormat.h"

namespace varnel {

namespace {

QString lastFrameLine(const StationStatus::Snapshot& s)
{
    if (s.lastFrameMs <= 0)
        return QStringLiteral("最后一帧: 无");
    return QStringLiteral("最后一帧: %1")
        .arg(QDateTime::fromMSecsSinceEpoch(s.lastFrameMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

StripItem serialItem(const StationStatus::Snapshot& s, qint64 nowSteadyMs)
{
    const QString port = s.serial.port.isEmpty() ? QStringLiteral("串口") : s.serial.port;
    if (!s.serial.known || !s.serial.open) {
        QString tip = port;
        if (!s.serial.problem.isEmpty())
            tip += QStringLiteral(": ") + s.serial.problem;
        return {QStringLiteral("串口 未连接"), tip + QLatin1Char('\n') + lastFrameLine(s),
                s.serial.known ? StripTone::Bad : StripTone::Idle};
    }
    const qint64 interval = s.shortestIntervalS > 0 ? s.shortestIntervalS : display::kUnknownReportIntervalS;
    const qint64 heardMs = std::max(s.lastFrameSteadyMs, s.openedSteadyMs);
    const qint64 silentMs = heardMs > 0 ? nowSteadyMs - heardMs : 0;
    if (silentMs > kSilentIntervals * interval * 1000) {
        return {QStringLiteral("串口 无数据"),
                QStringLiteral("%1: 已打开, %2 秒没有数据 (最短上报间隔 %3 秒)\n%4")
                    .arg(port)
                    .arg(silentMs / 1000)
                    .arg(interval)
                    .arg(lastFrameLine(s)),
                StripTone::Idle};
    }
    return {QStringLiteral("串口 正常"), port + QLatin1Char('\n') + lastFrameLine(s), StripTone::Ok};
}

StripItem cloudItem(const StationStatus::Snapshot& s)
{
    const QString pending = QStringLiteral("%1 条待发").arg(s.cloud.pending);
    if (!s.cloud.known)
        return {QStringLiteral("云端 未知"), QStringLiteral("尚未向云端发送数据, ") + pending, StripTone::Idle};
    if (s.cloud.ok)
        return {QStringLiteral("云端 正常"), QStringLiteral("最近一次发送已应答, ") + pending, StripTone::Ok};
    return {QStringLiteral("云端 未连接 (%1)").arg(pending), QStringLiteral("最近一次发送没有应答, ") + pending,
            StripTone::Bad};
}

StripItem storageItem(const StationStatus::Snapshot& s)
{
    const QString space = QStringLiteral("磁盘空间不足: 剩余 %1 GB").arg(QString::number(s.disk.freeGb, 'f', 1));
    if (s.storage.failing) {
        QString tip = s.storage.reason;
        if (s.disk.low)
            tip += QLatin1Char('\n') + space;
        return {QStringLiteral("数据库写入失败: %1 (%2 条待存)").arg(s.storage.reason).arg(s.storage.kept), tip,
                StripTone::Bad};
    }
    if (s.disk.low)
        return {space, space, StripTone::Bad};
    const QString tip = s.disk.freeGb > 0 ? QStringLiteral("磁盘剩余 %1 GB").arg(QString::number(s.disk.freeGb, 'f', 1))
                                          : QString();
    return {QStringLiteral("数据库 正常"), tip, StripTone::Ok};
}

StripItem alarmItem(const AlarmBoard::Counts& a)
{
    const QString tip = QStringLiteral("报警 %1 台: 未确认 %2, 已忽略 %3\n点击打开报警列表")
                            .arg(a.alarms)
                            .arg(a.unacknowledged)
                            .arg(a.alarms - a.unacknowledged);
    if (a.alarms == 0)
        return {QStringLiteral("报警 0"), tip, StripTone::Idle};
    if (a.unacknowledged > 0)
        return {QStringLiteral("报警 %1 (未确认 %2)").arg(a.alarms).arg(a.unacknowledged), tip, StripTone::Bad};
    return {QStringLiteral("报警 %1").arg(a.alarms), tip, StripTone::Warn};
}

} // namespace

QVector<StripItem> stripItems(const StationStatus::Snapshot& status, const AlarmBoard::Counts& alarms,
                              qint64 nowSteadyMs)
{
    return {serialItem(status, nowSteadyMs), cloudItem(status), storageItem(status), alarmItem(alarms)};
}

bool serialDown(const StationStatus::Snapshot& status)
{
    return status.serial.known && !status.serial.open;
}

} // namespace varnel

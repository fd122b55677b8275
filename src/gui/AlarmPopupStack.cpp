#include "gui/AlarmPopupStack.h"

#include <QRect>
#include <QSet>
#include <QVector>
#include <QTimer>
#include <QWidget>

#include "common/AlarmBoard.h"
#include "display/AlarmText.h"
#include "gui/Alarm.h"
#include "gui/PageContext.h"
#include "log/ErrorLog.h"
#include "processing/StatusCodes.h"
#include "settings/OpenAlarmList.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace {

QPair<int, int> placeOf(const QPoint& p)
{
    return {p.x(), p.y()};
}

} // namespace

AlarmPopupStack::AlarmPopupStack(QWidget* window, const PageContext& context, Settings* config, AlarmQueue* que)
    : QObject(window), m_window(window), m_context(context), m_config(config), m_que(que)
{
    // Not exec(): a nested event loop inside a notification's delivery could
    // hold back the notifications queued behind it, the processing thread's
    // timed refresh among them.
    m_run = [](Alarm& dialog) {
        dialog.show();
        dialog.raise();
        dialog.activateWindow();
    };
    m_openLater = new QTimer(this);
    m_openLater->setSingleShot(true);
    m_openLater->setInterval(0);
    connect(m_openLater, &QTimer::timeout, this, &AlarmPopupStack::open);
}

void AlarmPopupStack::alarm(const QString& productId)
{
    try {
        OpenAlarmList list(m_config);
        if (list.contains(productId))
            return;
        list.add(productId, false);
        m_waiting.append(productId);
        m_openLater->start();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_context.error_log(), QString::fromUtf8(e.what()));
    }
}

void AlarmPopupStack::open()
{
    m_openLater->stop();
    if (m_waiting.isEmpty())
        return;
    const QStringList waiting = std::exchange(m_waiting, {});
    // One read for the whole burst. While storing fails the row may be stale
    // or unreadable; the board holds the processing thread's fresh judgement.
    QHash<QString, Record> rows;
    const std::optional<RecordList> read = SQLConn::alarm_status(waiting);
    if (read) {
        for (const Record& r : *read)
            rows.insert(r.value(QStringLiteral("product_id")).toString(), r);
    } else {
        VARNEL_ERRLOG(m_context.error_log(), QStringLiteral("alarm status of %1 cannot be read from realtime_data; "
                                                            "the popups show the alarm board")
                                                 .arg(waiting.join(QLatin1Char(','))));
    }
    RecordList records;
    records.reserve(waiting.size());
    try {
        OpenAlarmList list(m_config);
        for (const QString& pid : waiting) {
            const std::optional<AlarmBoard::Entry> onBoard = AlarmBoard::instance().entry(pid);
            const auto row = rows.constFind(pid);
            if (onBoard || row != rows.constEnd()) {
                records.append(alarmRecord(pid, onBoard, row != rows.constEnd() ? *row : Record()));
                continue;
            }
            if (read)
                VARNEL_ERRLOG(m_context.error_log(), QStringLiteral("no realtime data for %1").arg(pid));
            else
                VARNEL_ERRLOG(m_context.error_log(),
                              QStringLiteral("no popup for %1: not on the alarm board and its realtime data "
                                             "cannot be read")
                                  .arg(pid));
            list.remove(pid, false);
        }
        list.write();
    } catch (const std::exception& e) {
        // The popups open all the same: the list in memory is right.
        VARNEL_ERRLOG(m_context.error_log(), QString::fromUtf8(e.what()));
    }
    try {
        openBurst(records);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_context.error_log(), QString::fromUtf8(e.what()));
    }
}

void AlarmPopupStack::openBurst(const RecordList& records)
{
    // Each popup steps on from the one before; a popup that a later one of
    // the burst covers exactly is never shown: it opens parked.
    std::optional<QPoint> last = newestPlace();
    QList<Alarm*> burst;
    QVector<QPoint> places;
    burst.reserve(records.size());
    places.reserve(records.size());
    for (const Record& r : records) {
        auto* dialog = new Alarm(r, m_config, m_que, m_context.error_log(), m_window, m_context.pictures(),
                                 Alarm::Listing::Registered);
        const QPoint at = placeAfter(last, dialog->size());
        dialog->move(at);
        last = at;
        m_popups.append(dialog);
        const QString pid = r.value(QStringLiteral("pid")).toString();
        m_byId.insert(pid, dialog);
        connect(dialog, &QDialog::finished, this, [this, dialog, pid](int result) {
            if (result == QDialog::Accepted)
                emit acknowledged(pid);
            m_popups.removeAll(dialog);
            if (m_byId.value(pid) == dialog)
                m_byId.remove(pid);
            dialog->deleteLater();
            // Closing them all uncovers nothing worth showing on the way.
            if (!m_closingAll)
                arrange();
        });
        // Its alarm may have ended while the burst was gathered.
        dialog->setRecovered(AlarmBoard::instance().knownWell(pid));
        burst.append(dialog);
        places.append(at);
        ++m_created;
    }
    QSet<QPair<int, int>> taken;
    QVector<bool> covered(burst.size());
    for (int k = burst.size() - 1; k >= 0; --k) {
        covered[k] = taken.contains(placeOf(places[k]));
        taken.insert(placeOf(places[k]));
    }
    for (int k = 0; k < burst.size(); ++k) {
        if (covered[k])
            burst[k]->park();
        else
            showOnTop(burst[k]);
    }
}

Record AlarmPopupStack::alarmRecord(const QString& productId, const std::optional<AlarmBoard::Entry>& onBoard,
                                    const Record& row)
{
    static const QList<int> temperatureNormal = temperatureNormalCodes();
    static const QString kStatus[AlarmBoard::QuantityCount] = {
        QStringLiteral("pressure_status"), QStringLiteral("percent_status"), QStringLiteral("temperature_status")};
    // The board's statuses where it has the instrument: the row is the last
    // stored report, behind while storing fails.
    Record status = row;
    if (onBoard) {
        for (int q = 0; q < AlarmBoard::QuantityCount; ++q)
            status.insert(kStatus[q], onBoard->status[q]);
    }
    QString text;
    QStringList fields;
    display::composeAlarm(status, temperatureNormal, &text, &fields);
    const QVariant stored = row.value(QStringLiteral("update_time"));
    QVariant name = row.value(QStringLiteral("device_name"));
    QVariant time = stored;
    QVariant since = stored;
    if (onBoard) {
        if (!onBoard->name.isEmpty())
            name = onBoard->name;
        // For the alarm list, once the instrument is off the board: when its episode began.
        since = onBoard->since;
        // A row older than the episode is from before it.
        if (!stored.isValid() || stored.toLongLong() < onBoard->since)
            time = onBoard->since;
    }
    return Record{
        {QStringLiteral("product_id"), productId},
        {QStringLiteral("alarm_message"), text},
        {QStringLiteral("device_name"), name},
        {QStringLiteral("alarm_field"), fields},
        {QStringLiteral("time"), time},
        {QStringLiteral("pid"), productId},
        {QStringLiteral("since"), since},
        {kStatus[AlarmBoard::Pressure], status.value(kStatus[AlarmBoard::Pressure])},
        {kStatus[AlarmBoard::Level], status.value(kStatus[AlarmBoard::Level])},
        {kStatus[AlarmBoard::Temperature], status.value(kStatus[AlarmBoard::Temperature])},
    };
}

void AlarmPopupStack::showOnTop(Alarm* dialog)
{
    const quint64 created = m_created;
    m_run(*dialog);
    // Answered at once, or others opened while it was shown: worked out anew.
    if (m_created != created || !dialog->isVisible()) {
        arrange();
        return;
    }
    // On top of the one shown at its place, which gives back its window.
    QPointer<Alarm>& there = m_shownAt[placeOf(dialog->pos())];
    if (there && there != dialog && there->isVisible())
        there->park();
    there = dialog;
}

QList<Alarm*> AlarmPopupStack::popups() const
{
    QList<Alarm*> open;
    open.reserve(m_popups.size());
    for (const QPointer<Alarm>& p : m_popups) {
        if (p)
            open << p;
    }
    return open;
}

QList<display::OpenAlarm> AlarmPopupStack::openAlarms() const
{
    static const char* const kStatus[AlarmBoard::QuantityCount] = {"pressure_status", "percent_status",
                                                                   "temperature_status"};
    static const char* const kField[AlarmBoard::QuantityCount] = {"pressure", "percent", "temperature"};
    QList<display::OpenAlarm> open;
    for (const Alarm* p : popups()) {
        const Record& r = p->record();
        display::OpenAlarm a;
        a.productId = r.value(QStringLiteral("pid")).toString();
        a.name = r.value(QStringLiteral("device_name")).toString();
        a.since = r.value(QStringLiteral("since")).toLongLong();
        const QStringList fields = r.value(QStringLiteral("alarm_field")).toStringList();
        for (int q = 0; q < AlarmBoard::QuantityCount; ++q) {
            a.status[q] = r.value(QLatin1String(kStatus[q])).toInt();
            a.inAlarm[q] = fields.contains(QLatin1String(kField[q]));
        }
        open.append(a);
    }
    return open;
}

void AlarmPopupStack::closeAll()
{
    const QList<Alarm*> open = popups();
    if (open.isEmpty())
        return;
    bool last = false;
    try {
        OpenAlarmList list(m_config);
        for (Alarm* p : open)
            list.remove(p->record().value(QStringLiteral("pid")).toString(), false);
        last = list.ids().isEmpty();
        list.write();
    } catch (const std::exception& e) {
        // The list in memory is right; the popups close all the same.
        VARNEL_ERRLOG(m_context.error_log(), QString::fromUtf8(e.what()));
        last = m_waiting.isEmpty();
    }
    if (last && m_que)
        m_que->put(alarmMessage(AlarmCommand::Off));
    m_closingAll = true;
    for (Alarm* p : open)
        p->dismiss();
    m_closingAll = false;
    arrange();
}

void AlarmPopupStack::recheck(const QString& productId)
{
    const auto it = m_byId.constFind(productId);
    if (it != m_byId.constEnd() && *it)
        (*it)->setRecovered(AlarmBoard::instance().knownWell(productId));
}

void AlarmPopupStack::recheckAll()
{
    for (auto it = m_byId.constBegin(); it != m_byId.constEnd(); ++it) {
        if (*it)
            (*it)->setRecovered(AlarmBoard::instance().knownWell(it.key()));
    }
}

void AlarmPopupStack::arrange()
{
    // Newest first: a place already taken hides every older popup there.
    m_shownAt.clear();
    int firstUnparked = -1;
    for (int i = m_popups.size() - 1; i >= 0; --i) {
        Alarm* p = m_popups[i];
        if (!p || (!p->isVisible() && !p->isParked()))
            continue;
        const QPair<int, int> at = placeOf(p->pos());
        if (m_shownAt.contains(at)) {
            p->park();
            continue;
        }
        if (p->isParked()) {
            p->unpark();
            // Parked before it was ever on screen: shown as every new popup is.
            if (!p->wasShown())
                m_run(*p);
            firstUnparked = i;
        }
        m_shownAt.insert(at, p);
    }
    // One shown again comes up on top: the newer ones go back above it.
    if (firstUnparked >= 0) {
        for (int i = firstUnparked + 1; i < m_popups.size(); ++i) {
            if (m_popups[i] && m_popups[i]->isVisible())
                m_popups[i]->raise();
        }
    }
}

std::optional<QPoint> AlarmPopupStack::newestPlace() const
{
    // The newest popup still open is the last one in the list that is shown or parked.
    for (int i = m_popups.size() - 1; i >= 0; --i) {
        const Alarm* p = m_popups[i];
        if (p && (p->isVisible() || p->isParked()))
            return p->pos();
    }
    return std::nullopt;
}

QPoint AlarmPopupStack::placeAfter(const std::optional<QPoint>& last, const QSize& popup) const
{
    const QRect screen(m_window->mapToGlobal(QPoint(0, 0)), m_context.desktop());
    const QPoint first = screen.topLeft() +
                         QPoint((screen.width() - popup.width()) / 2, (screen.height() - popup.height()) / 2);
    if (!last)
        return first;
    const QPoint next = *last + QPoint(kStep, kStep);
    return screen.contains(QRect(next, popup)) ? next : first;
}

} // namespace varnel

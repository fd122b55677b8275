#pragma once
// The alarm popups open over the window: one per instrument, each further one
// 24 px right of and below the last one still open (back at the centre before
// it would leave the screen), a popup exactly covered by a later one parked
// until it is uncovered, and the open-dialog list DATA alarm_alert_number.
//
// An alarm is taken at once: its id goes into the list in memory, so a second
// alarm for the instrument opens nothing. Its popup opens with the others of
// its burst at open(): the list is written back once for all of them first,
// so the file is never behind what is on screen, and the instruments'
// rows are read then, in one query. A popup says what the alarm board holds
// for its instrument (fresh while storing fails) and takes from the row only
// what the board lacks; an instrument neither knows gets none. A popup of a
// burst that a later one of it covers exactly opens parked, never shown
// until it is uncovered. The window calls open() when it has handled the
// last notification queued to it; should that never come, the stack does so
// itself on its next turn of the event loop.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <functional>
#include <optional>

#include "common/AlarmBoard.h"
#include "common/Record.h"
#include "common/SafeQueue.h"
#include "display/AlarmListView.h"

class QTimer;
class QWidget;

namespace varnel {

class Alarm;
class PageContext;
class Settings;

class AlarmPopupStack : public QObject {
    Q_OBJECT
public:
    static constexpr int kStep = 24;

    // The popups are children of `window` and placed on the context's screen.
    AlarmPopupStack(QWidget* window, const PageContext& context, Settings* config, AlarmQueue* que);

    // How a new popup is shown. The default shows it without waiting (no
    // nested event loop: an open popup holds no thread) and without
    // modality: it stays above the window, whose pages and history windows
    // keep working while popups are open.
    using Runner = std::function<void(Alarm&)>;
    void setRunner(Runner runner) { m_run = std::move(runner); }

    // An alarm for the instrument; nothing when its popup is open or waiting to open.
    void alarm(const QString& productId);
    // True while alarms wait for their popups.
    bool waiting() const { return !m_waiting.isEmpty(); }
    // Writes the open list once and opens the popups of the alarms waiting.
    void open();

    // The popups open now, oldest first; parked ones included.
    QList<Alarm*> popups() const;
    // The open popups' instruments and what each was opened for.
    QList<display::OpenAlarm> openAlarms() const;

    // "全部关闭": every open popup answered with "关闭" at once, the open
    // list written once and one alarm-off command queued (when no alarm
    // waits for its popup).
    void closeAll();

    // The popup of an instrument whose latest report is no longer in alarm
    // (known well by the AlarmBoard) says "已恢复"; one back in alarm says it no more.
    void recheck(const QString& productId);
    void recheckAll();

signals:
    // A popup was answered "忽略": the board and (unless that write failed)
    // the instrument's row hold its acknowledgement, which its card shows
    // without waiting for a report.
    void acknowledged(const QString& productId);

private:
    // The popup's record: the board's entry where it has the instrument,
    // its realtime row (empty when unread) for what the board lacks.
    static Record alarmRecord(const QString& productId, const std::optional<AlarmBoard::Entry>& onBoard,
                              const Record& row);
    void openBurst(const RecordList& records);
    // Shows a new popup over the others through the runner.
    void showOnTop(Alarm* dialog);
    std::optional<QPoint> newestPlace() const;
    QPoint placeAfter(const std::optional<QPoint>& last, const QSize& popup) const;
    // Parks every popup that a later one covers exactly, shows again the
    // ones no longer covered.
    void arrange();

    QWidget* m_window;
    const PageContext& m_context;
    Settings* m_config;
    AlarmQueue* m_que;
    Runner m_run;
    QList<QPointer<Alarm>> m_popups; // open, oldest first
    QHash<QString, QPointer<Alarm>> m_byId;
    // The popup on screen at each place, for the place the next one takes.
    QHash<QPair<int, int>, QPointer<Alarm>> m_shownAt;
    QStringList m_waiting; // alarms taken, popups not yet open
    QTimer* m_openLater = nullptr;
    quint64 m_created = 0; // popups made so far
    bool m_closingAll = false;
};

} // namespace varnel

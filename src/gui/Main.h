#pragma once
// The station's only top-level window: head bar, navigation bar and the page
// stack. It receives the processing side's window notifications (refresh, and
// refresh with an alarm popup) and hands them on: what changed to the refresh
// scheduler, which reads the page on screen at the screen's pace, and alarms
// to the popup stack, one popup per instrument. The pages get what they share
// (program directory, screen size, clock, pictures, error log, the display
// functions) from the window's page context.
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "common/SafeQueue.h"
#include "gui/AlarmPopupStack.h"
#include "gui/PageContext.h"
#include "gui/RefreshScheduler.h"
#include "processing/WindowNotifier.h"
#include "storage/ThreadConnection.h"

class QPushButton;
class QStackedWidget;
class QTimer;

namespace varnel {

class About;
class Alarm;
class AlarmHistory;
class AlarmList;
class AlarmSet;
class Clock;
class ErrorLog;
class InventoryPage;
class Monitor;
class Set;
class Settings;
class StatusStrip;
class TankList;

class Main : public QWidget, public WindowMessageReceiver {
    Q_OBJECT
public:
    // Throws VarnelError when the style sheet static/qss/monitor.qss is missing.
    Main(ErrorLog* errlog, Settings* config, AlarmQueue* que, QWidget* parent = nullptr);
    // Laid out for a desktop of the given size instead of the primary screen's
    // (screenshots and tests of other screen sizes).
    Main(ErrorLog* errlog, Settings* config, AlarmQueue* que, const QSize& desktop, QWidget* parent = nullptr);
    ~Main() override;

    // Before the application object: the screens draw with the raster
    // engine only, so the platform's OpenGL driver is not loaded just to be
    // probed (tens of megabytes resident on a display). Set by the caller's
    // environment, QT_XCB_GL_INTEGRATION is left as it is.
    static void preparePlatform();

    // Navigation: switches to the page of `index` and runs its entry action.
    void display(QPushButton* button, int index);
    // "about" opens the about dialog; any other name does nothing.
    void open_page(const QString& name);

    // Notification entry point (50075 refresh, 50076 refresh and alarm popup),
    // called on the GUI thread while the sender waits. The page on screen is
    // read at once when it has been quiet for a while, else a little later
    // with whatever else came meanwhile; the popups of a burst of alarms open
    // when the last notification queued to the window has been handled. No
    // sender waits for an operator's answer.
    void windowMessage(quint32 message, quint32 wParam, quint32 lParam) override;

    // Reading formatters shared by every page and export (the context's).
    QString percent_show(const QVariant& value, const QVariant& status) const;
    QString quality_show(const QVariant& weight, const QVariant& status) const;
    QString pressure_show(const QVariant& value, const QVariant& status) const;
    QString temperature_show(const QVariant& value, const QVariant& status) const;
    QString liquid_height_show(const QVariant& height, const QVariant& status) const;

    // What the pages share.
    const PageContext& context() const { return m_context; }
    // Time source of the pages' offline judgement and exports; the system clock by default.
    void setClock(Clock* clock) { m_context.setClock(clock); }

    // How a new alarm popup is shown (the popup stack's runner).
    using DialogRunner = AlarmPopupStack::Runner;
    void setAlarmDialogRunner(DialogRunner runner) { m_popups->setRunner(std::move(runner)); }
    // The alarm popups open now, oldest first; parked ones included.
    QList<Alarm*> openPopups() const { return m_popups->popups(); }

    // While a live page is shown, its instruments are judged online or
    // offline again every 10 s, so a silent tank turns grey between reports.
    QTimer* offlineTimer() const { return m_scheduler->offlineTimer(); }
    void judgeOffline() { m_scheduler->judgeOffline(); }

    // How the about dialog is shown; the default runs it modally (exec).
    using AboutRunner = std::function<void(About&)>;
    void setAboutDialogRunner(AboutRunner runner) { m_runAbout = std::move(runner); }

    QList<QPushButton*> navigationButtons() const { return m_navButtons; }
    // The head bar's status strip and the alarm list its alarm item opens.
    StatusStrip* statusStrip() const { return m_strip; }
    AlarmList* alarmList() const { return m_alarmList; }
    AlarmPopupStack* popupStack() const { return m_popups; }

    Monitor* monitor_ui() const { return m_monitorUi; }
    TankList* tank_list_ui() const { return m_tankListUi; }
    AlarmHistory* alarm_history_ui() const { return m_alarmHistoryUi; }
    AlarmSet* alarm_set_ui() const { return m_alarmSetUi; }
    Set* set_ui() const { return m_setUi; }
    InventoryPage* inventory_ui() const { return m_inventoryUi; }

    // The page containers, by page index order, and the stack holding them.
    QWidget* monitor() const { return m_monitor; }
    QWidget* tank_list() const { return m_tankList; }
    QWidget* alarm_history() const { return m_alarmHistory; }
    QWidget* alarm_set() const { return m_alarmSet; }
    QWidget* set() const { return m_set; }
    QWidget* inventory() const { return m_inventory; }
    QStackedWidget* stack() const { return m_stack; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildContents();
    void buildHead(QWidget* head);
    void buildNavigation(QWidget* navigation);
    void buildAlarmList();

    // The window thread's reads, one per refresh of a shown page, share one
    // connection instead of opening the database for each statement.
    std::unique_ptr<storage::ThreadConnection> m_database;
    ErrorLog* m_errorLog = nullptr;
    Settings* m_config = nullptr;
    AlarmQueue* m_que = nullptr;
    PageContext m_context;

    Monitor* m_monitorUi = nullptr;
    TankList* m_tankListUi = nullptr;
    AlarmHistory* m_alarmHistoryUi = nullptr;
    AlarmSet* m_alarmSetUi = nullptr;
    Set* m_setUi = nullptr;
    InventoryPage* m_inventoryUi = nullptr;

    QWidget* m_monitor = nullptr;
    QWidget* m_tankList = nullptr;
    QWidget* m_alarmHistory = nullptr;
    QWidget* m_alarmSet = nullptr;
    QWidget* m_set = nullptr;
    QWidget* m_inventory = nullptr;
    QStackedWidget* m_stack = nullptr;

    QList<QPushButton*> m_navButtons;
    QList<QIcon> m_icons;         // plain icons, by page index
    QList<QIcon> m_selectedIcons; // white icons, by page index
    AlarmPopupStack* m_popups = nullptr;
    RefreshScheduler* m_scheduler = nullptr;
    StatusStrip* m_strip = nullptr;
    AlarmList* m_alarmList = nullptr;
    AboutRunner m_runAbout;
    bool m_registered = false;
};

} // namespace varnel

#pragma once
// The station's only top-level window: head bar, navigation bar and the page
// stack. It receives the processing side's window notifications (refresh, and
// refresh with an alarm popup), refreshes the live pages and opens the alarm
// dialog, one per instrument.
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "common/Record.h"
#include "common/SafeQueue.h"
#include "processing/WindowNotifier.h"

class QPushButton;
class QStackedWidget;
class QTimer;

namespace varnel {

class About;
class Alarm;
class AlarmHistory;
class AlarmSet;
class Clock;
class ErrorLog;
class InventoryPage;
class Monitor;
class PictureCache;
class Set;
class Settings;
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
    // called on the GUI thread while the sender waits. A 50076 that opens a
    // popup is deferred: its sender waits until the operator answers it.
    void windowMessage(quint32 message, quint32 wParam, quint32 lParam) override;

    // Reading formatters shared by every page and export.
    QString percent_show(const QVariant& value, const QVariant& status) const;
    QString quality_show(const QVariant& weight, const QVariant& status) const;
    QString pressure_show(const QVariant& value, const QVariant& status) const;
    QString temperature_show(const QVariant& value, const QVariant& status) const;
    QString liquid_height_show(const QVariant& height, const QVariant& status) const;

    // Time source of the pages' offline judgement; the system clock by default.
    Clock* clock() const { return m_clock; }
    void setClock(Clock* clock);

    // How a new alarm dialog is shown. The default shows it application-modal
    // without waiting (no nested event loop). The 50076 sender goes on as
    // soon as the popup is up: an open popup holds no thread. A finished
    // popup is deleted.
    using DialogRunner = std::function<void(Alarm&)>;
    void setAlarmDialogRunner(DialogRunner runner) { m_runAlarm = std::move(runner); }
    // Where the next popup opens: 24 px right of and below the last one still
    // open, so a stack shows its depth; back at the centre of the window
    // before a popup would leave the screen.
    QPoint nextPopupPosition(const QSize& popup) const;
    static constexpr int kPopupStep = 24;
    // The alarm popups open now, oldest first; parked ones included.
    QList<Alarm*> openPopups() const;

    // Every picture of the screens, loaded once.
    PictureCache* pictures() const { return m_pictures.get(); }

    // While a live page is shown, its instruments are judged online or
    // offline again this often, so a silent tank turns grey between reports.
    static constexpr int kOfflineCheckMs = 10000;
    QTimer* offlineTimer() const { return m_offlineTimer; }
    void judgeOffline();

    // The alarm text and quantity names for one status record; the text ends in "报警".
    static void composeAlarm(const Record& status, const QList<int>& temperatureNormal, QString* text,
                             QStringList* fields);

    // How the about dialog is shown; the default runs it modally (exec).
    using AboutRunner = std::function<void(About&)>;
    void setAboutDialogRunner(AboutRunner runner) { m_runAbout = std::move(runner); }

    QList<QPushButton*> navigationButtons() const { return m_navButtons; }

    // What the pages share. The names are the window's own; the error log is
    // owned elsewhere, the pages by the window.
    ErrorLog* error_log() const { return m_errorLog; }
    const QString& base_dir() const { return m_baseDir; }
    int desktop_width() const { return m_desktop.width(); }
    int desktop_height() const { return m_desktop.height(); }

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
    void refreshPages();
    void alarmPopup(quint32 wParam, quint32 lParam);
    // Parks every popup that a later one covers exactly, shows again the
    // ones no longer covered.
    void arrangePopups();

    ErrorLog* m_errorLog = nullptr;
    Settings* m_config = nullptr;
    AlarmQueue* m_que = nullptr;
    QString m_baseDir;
    QSize m_desktop;
    QList<int> m_normalCode;  // the temperature normal set (0, 4, 132)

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
    QList<QIcon> m_icons;          // plain icons, by page index
    QList<QIcon> m_selectedIcons;  // white icons, by page index
    std::unique_ptr<PictureCache> m_pictures;
    QList<QPointer<Alarm>> m_popups;  // open popups, oldest first
    QTimer* m_offlineTimer = nullptr;
    Clock* m_clock = nullptr;
    DialogRunner m_runAlarm;
    AboutRunner m_runAbout;
    bool m_registered = false;
};

} // namespace varnel

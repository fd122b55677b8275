#pragma once
// The station's only top-level window: head bar, navigation bar and the page
// stack. It receives the processing side's window notifications (refresh, and
// refresh with an alarm popup), refreshes the live pages and opens the alarm
// dialog, one per instrument.
#include <QIcon>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "common/Record.h"
#include "common/SafeQueue.h"
#include "processing/WindowNotifier.h"

class QPushButton;
class QStackedWidget;

namespace varnel {

class Alarm;
class AlarmHistory;
class AlarmSet;
class Clock;
class ErrorLog;
class Monitor;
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
    // without waiting (no nested event loop); the 50076 sender is released
    // when the dialog is finished, and the dialog is then deleted.
    using DialogRunner = std::function<void(Alarm&)>;
    void setAlarmDialogRunner(DialogRunner runner) { m_runAlarm = std::move(runner); }

    // The alarm text and quantity names for one status record; the text ends in "报警".
    static void composeAlarm(const Record& status, const QList<int>& temperatureNormal, QString* text,
                             QStringList* fields);

    QList<QPushButton*> navigationButtons() const { return m_navButtons; }

    ErrorLog* error_log = nullptr;
    Settings* config = nullptr;
    AlarmQueue* que = nullptr;
    QString base_dir;
    int desktop_width = 0;
    int desktop_height = 0;
    QMap<int, QString> error_code;
    QList<int> normal_code;

    Monitor* monitor_ui = nullptr;
    TankList* tank_list_ui = nullptr;
    AlarmHistory* alarm_history_ui = nullptr;
    AlarmSet* alarm_set_ui = nullptr;
    Set* set_ui = nullptr;

    QWidget* monitor = nullptr;
    QWidget* tank_list = nullptr;
    QWidget* alarm_history = nullptr;
    QWidget* alarm_set = nullptr;
    QWidget* set = nullptr;
    QStackedWidget* stack = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildContents();
    void buildHead(QWidget* head);
    void buildNavigation(QWidget* navigation);
    void refreshPages();
    void alarmPopup(quint32 wParam, quint32 lParam);

    QList<QPushButton*> m_navButtons;
    QList<QIcon> m_icons;          // plain icons, by page index
    QList<QIcon> m_selectedIcons;  // white icons, by page index
    Clock* m_clock = nullptr;
    DialogRunner m_runAlarm;
    bool m_registered = false;
};

} // namespace varnel

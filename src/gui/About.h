#pragma once
// The about dialog: the software's and the concentrator's versions, and the
// gateway page with the concentrator's self-check and its work/test mode.
// Commands go into the alarm-command queue; the answers are read back from
// the settings keys the serial link writes (DATA lora_check_result, DATA mode).
//
// The waits are timers, not sleeps: the window keeps painting and the
// processing thread's notifications keep flowing while a check or a switch
// waits for the concentrator.
#include <QDialog>
#include <QString>
#include <QTimer>

#include "common/SafeQueue.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace varnel {

class ErrorLog;
class Settings;

class About : public QDialog {
    Q_OBJECT
public:
    About(ErrorLog* errlog, Settings* config, AlarmQueue* que, const QString& baseDir, QWidget* parent = nullptr);

    // The check button's handler: a self-check, polled four times.
    void check_system();
    // A change of the mode selection: a switch, polled three times.
    void work_system(int index);
    // Shows page `index` of the stack (the page list's row change).
    void display(int index);

    // One poll of each flow, as its timer runs it.
    void pollCheck();
    void pollMode();

    // Time between polls; 3 s and 2 s unless a test shortens them.
    void setPollIntervals(int checkMs, int modeMs);

    int current_work() const { return m_currentWork; }
    bool checking() const { return m_checkTimer.isActive(); }
    bool switching() const { return m_modeTimer.isActive(); }
    QPushButton* checkButton() const { return m_checkButton; }
    QLabel* checkStatus() const { return m_checkStatus; }
    QComboBox* modeSelection() const { return m_mode; }
    QLabel* modeStatus() const { return m_modeStatus; }
    QListWidget* pageList() const { return m_pages; }
    QStackedWidget* stack() const { return m_stack; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* loraLabel() const { return m_lora; }

    // The text shown for a stored self-check result.
    static QString resultText(qint64 result);

    static constexpr int kCheckPolls = 4;
    static constexpr int kModePolls = 3;

protected:
    // Closing mid-check or mid-switch ends its polling.
    void done(int result) override;

private:
    QWidget* buildVersionPage();
    QWidget* buildGatewayPage();
    void endCheck();

    ErrorLog* m_log;
    Settings* m_config;
    AlarmQueue* m_que;
    QString m_baseDir;
    int m_currentWork = 0;

    QListWidget* m_pages = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_lora = nullptr;
    QPushButton* m_checkButton = nullptr;
    QLabel* m_checkStatus = nullptr;
    QComboBox* m_mode = nullptr;
    QLabel* m_modeStatus = nullptr;

    QTimer m_checkTimer;
    QTimer m_modeTimer;
    int m_checkPolls = 0;
    int m_modePolls = 0;
};

} // namespace varnel

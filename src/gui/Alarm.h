#pragma once
// The alarm popup for one instrument. While it is open its product id is in
// the settings list DATA alarm_alert_number, so no second popup opens for the
// same instrument; answering the last open popup switches the alarm unit off.
//
// Its labels and buttons are built when it is first shown or asked for, and
// given back while it is parked: of a thousand popups open only those on
// screen hold widgets.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include "common/Record.h"
#include "common/SafeQueue.h"

class QPushButton;
class QLabel;

namespace varnel {

class ErrorLog;
class PictureCache;
class Settings;

class Alarm : public QDialog {
    Q_OBJECT
public:
    // Register: the popup puts its id into the open list and writes the
    // settings file. Registered: its owner has done so already (once for a
    // burst of popups).
    enum class Listing { Register, Registered };

    // record: product_id, alarm_message, device_name, alarm_field (names of the
    // quantities in alarm), time (Unix seconds), pid (key of the open list).
    // `pictures`: the window's picture cache; without one the icon is read from its file.
    Alarm(const Record& record, Settings* config, AlarmQueue* que, ErrorLog* errlog, QWidget* parent = nullptr,
          PictureCache* pictures = nullptr, Listing listing = Listing::Register);

    // "忽略": forget this popup and acknowledge the named quantities.
    void ok_alert(const QString& productId);
    // "关闭": forget this popup; silence the alarm unit if it was the last one.
    void close_alert(const QString& productId);

    // Closed together with the others ("全部关闭"): its owner has removed its
    // id from the open list and queued the alarm-off command for all of them.
    void dismiss();

    // The instrument's latest report is no longer in alarm: "已恢复" under
    // the time and the alarm text grey. The popup stays until answered.
    void setRecovered(bool recovered);
    bool isRecovered() const { return m_recovered; }

    // These build the popup's widgets when it has none.
    QPushButton* ignoreButton();
    QPushButton* closeButton();
    QString messageText();
    // The alarm record the popup was opened with.
    const Record& record() const { return m_record; }

    // Escape and the window manager's close answer the popup as "关闭", so
    // its product id never stays stuck in the open list.
    void reject() override;

    // A popup that appears under the cursor must not take a click meant for
    // the one below it: for this long after it is shown its buttons ignore
    // the mouse. Keys answer it at once, but only a key pressed while it is
    // up: the repeats of a key held down from before are not answers.
    static constexpr int kClickGuardMs = 400;
    void setClickGuardMs(int ms) { m_clickGuardMs = ms; }

    // The name line as shown: it wraps to a second line and ends in "…"
    // when even two lines cannot hold it; the whole name is its tool tip.
    QString nameText();
    QString nameToolTip();
    QLabel* iconLabel();
    // The "已恢复" line (hidden while the alarm lasts) and the alarm text's style.
    QLabel* recoveredLabel();
    QString messageStyle();

    // A popup with a later one at exactly its place cannot be seen: parked,
    // it gives back its window, the window's picture memory (a shown
    // top-level popup holds a backing store of its whole size) and its
    // widgets, and stays open; unparked, it is shown again where it was. A
    // popup can be parked before it was ever shown; unparked, it waits for
    // its owner to show it.
    void park();
    void unpark();
    bool isParked() const { return m_parked; }
    bool wasShown() const { return m_shown.isValid(); }
    bool isBuilt() const { return m_built; }

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Removes the id from the open list and, for the last open popup, queues
    // the alarm-off command. Only the first answer does anything (false for
    // any later one); a settings file that cannot be written is logged and
    // the popup closes all the same.
    bool forget(const QString& productId);
    void build();
    void release();
    void fitName();
    void showRecovered();

    Record m_record;
    Settings* m_config;
    AlarmQueue* m_que;
    ErrorLog* m_log;
    PictureCache* m_pictures;
    QString m_baseDir;
    bool m_built = false;
    QLabel* m_message = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_recoveredLine = nullptr;
    bool m_recovered = false;
    QString m_nameLine;
    QElapsedTimer m_shown;
    int m_clickGuardMs = kClickGuardMs;
    bool m_answered = false;
    bool m_parked = false;
    QPushButton* m_ignore = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace varnel

#include "gui/Alarm.h"

#include <QEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/AlarmBoard.h"
#include "common/AppPaths.h"
#include "display/DisplayFormat.h"
#include "gui/PictureCache.h"
#include "log/ErrorLog.h"
#include "settings/OpenAlarmList.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "storage/SQLConn.h"

#include <algorithm>

namespace varnel {

Alarm::Alarm(const Record& record, Settings* config, AlarmQueue* que, ErrorLog* errlog, QWidget* parent,
             PictureCache* pictures, Listing listing)
    : QDialog(parent), m_record(record), m_config(config), m_que(que), m_log(errlog), m_pictures(pictures)
{
    const QString pid = m_record.value(QStringLiteral("pid")).toString();
    m_baseDir = AppPaths::programDir();
    // Registered at once, so a notification handled after this one already
    // sees this instrument's popup as open. No events are processed while
    // the popup is built: in an alarm flood each popup's construction would
    // open the next one inside it, a thousand deep.
    try {
        if (listing == Listing::Register)
            OpenAlarmList(m_config).add(pid, true);
        // Without pictures the icon comes from the program directory the settings name.
        if (!pictures && m_config) {
            SettingsLocker lock;
            m_baseDir = m_config->textOr(QStringLiteral("DEFAULT"), QStringLiteral("base_dir_info"), m_baseDir);
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
    // Before any child: a change of flags re-parents the widget.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(300, 200);
}

void Alarm::setVisible(bool visible)
{
    if (visible)
        build();
    QDialog::setVisible(visible);
}

void Alarm::build()
{
    if (m_built)
        return;
    m_built = true;
    const QString pid = m_record.value(QStringLiteral("pid")).toString();
    // Kept while parked: only the first build sets it.
    if (styleSheet().isEmpty())
        setStyleSheet(
            QStringLiteral("background:white;font-size:14px;border:1px solid #0c1324;border-radius:3px;"
                           "font-family:Microsoft YaHei,Arial Regular;"));

    auto* grid = new QGridLayout(this);
    m_icon = new QLabel(this);
    // The window's pictures come from the same program directory.
    const QPixmap iconPicture = m_pictures ? m_pictures->pixmap(QStringLiteral("alarm_icon.png"))
                                           : QPixmap(m_baseDir + QStringLiteral("/static/image/alarm_icon.png"));
    m_icon->setPixmap(iconPicture);
    m_icon->setAlignment(Qt::AlignTop);
    m_icon->setStyleSheet(QStringLiteral("border:none;margin-left:10px;margin-top:20px;"));
    // The margins come on top of the picture: the column must hold both,
    // or the icon loses its right corner.
    if (!iconPicture.isNull())
        m_icon->setMinimumSize(iconPicture.width() + 10, iconPicture.height() + 20);
    grid->addWidget(m_icon, 0, 0, 2, 2);

    auto* content = new QWidget(this);
    content->setStyleSheet(QStringLiteral("border:none;"));
    auto* box = new QVBoxLayout(content);
    // Room for the "已恢复" line without squeezing the buttons.
    box->setSpacing(2);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;

    m_message = new QLabel(m_record.value(QStringLiteral("alarm_message")).toString(), content);
    box->addWidget(m_message, 5, left);

    // A tank that reports before its base data names it is told by its id,
    // as the alarm list tells it.
    QString name = m_record.value(QStringLiteral("device_name")).toString();
    if (name.isEmpty())
        name = m_record.value(QStringLiteral("product_id")).toString();
    m_nameLine = QStringLiteral("设备名称  %1").arg(name);
    m_name = new QLabel(m_nameLine, content);
    m_name->setStyleSheet(QStringLiteral("color:black;border:none;"));
    m_name->setToolTip(name);
    // Within the popup's fixed width; fitName() breaks and cuts the text.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    box->addWidget(m_name, 5, left);

    auto* time = new QLabel(display::localTimeText(m_record.value(QStringLiteral("time"))), content);
    time->setStyleSheet(QStringLiteral("color:black;border:none;"));
    box->addWidget(time, 5, left);

    m_recoveredLine = new QLabel(QStringLiteral("已恢复"), content);
    m_recoveredLine->setStyleSheet(QStringLiteral("color:#159035;border:none;font-weight:bold;"));
    box->addWidget(m_recoveredLine, 5, left);
    showRecovered();

    auto* buttons = new QWidget(content);
    buttons->setStyleSheet(QStringLiteral("border:none;"));
    auto* row = new QHBoxLayout(buttons);
    m_ignore = new QPushButton(QStringLiteral("忽略"), buttons);
    m_ignore->setStyleSheet(
        QStringLiteral("border:1px solid #1daac8;background:white;color:#1daac8;border-radius:5px;width:100px;"));
    m_ignore->setAutoDefault(false);
    m_ignore->installEventFilter(this);
    row->addWidget(m_ignore, 2);
    m_close = new QPushButton(QStringLiteral("关闭"), buttons);
    m_close->setStyleSheet(QStringLiteral("border:none;background:#1daac8;color:white;border-radius:5px;width:100px;"));
    m_close->setAutoDefault(false);
    m_close->installEventFilter(this);
    for (QPushButton* b : {m_ignore, m_close})
        b->setMinimumHeight(22);
    row->addWidget(m_close, 2);
    box->addWidget(buttons, 5, left);

    auto* note = new QLabel(QStringLiteral("关闭: 关闭此次声光报警\n忽略: 忽略该报警状态,直到恢复正常"), content);
    note->setStyleSheet(QStringLiteral("color:#787878;border:none;font-size:12px;line-height:40px;height:40px;"));
    box->addWidget(note, 1, left);
    grid->addWidget(content, 0, 2, 12, 9);

    connect(m_ignore, &QPushButton::clicked, this, [this, pid] { ok_alert(pid); });
    connect(m_close, &QPushButton::clicked, this, [this, pid] { close_alert(pid); });
}

void Alarm::release()
{
    if (!m_built)
        return;
    m_built = false;
    // Deferred: a release may come while one of them is handling an event.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    delete layout();
    m_icon = m_message = m_name = m_recoveredLine = nullptr;
    m_ignore = m_close = nullptr;
}

QPushButton* Alarm::ignoreButton()
{
    build();
    return m_ignore;
}

QPushButton* Alarm::closeButton()
{
    build();
    return m_close;
}

QLabel* Alarm::iconLabel()
{
    build();
    return m_icon;
}

QLabel* Alarm::recoveredLabel()
{
    build();
    return m_recoveredLine;
}

QString Alarm::messageStyle()
{
    build();
    return m_message->styleSheet();
}

void Alarm::setRecovered(bool recovered)
{
    if (recovered == m_recovered)
        return;
    m_recovered = recovered;
    showRecovered();
}

void Alarm::showRecovered()
{
    if (!m_built)
        return;
    // Red while the alarm lasts; grey once the tank is back to normal.
    m_message->setStyleSheet(m_recovered ? QStringLiteral("border:none;color:#9e9e9e;")
                                         : QStringLiteral("color:black;border:none;color:red;"));
    m_recoveredLine->setVisible(m_recovered);
}

QString Alarm::messageText()
{
    build();
    return m_message->text();
}

QString Alarm::nameText()
{
    build();
    return m_name->text();
}

QString Alarm::nameToolTip()
{
    build();
    return m_name->toolTip();
}

void Alarm::fitName()
{
    if (!m_name)
        return;
    const QFontMetrics metrics = m_name->fontMetrics();
    const int room = std::max(40, m_name->contentsRect().width());
    if (metrics.horizontalAdvance(m_nameLine) <= room) {
        m_name->setText(m_nameLine);
        return;
    }
    // As many whole characters as fit on the first line (a surrogate pair
    // stays together), the rest on the second, cut at its end with "…".
    int cut = 0;
    while (cut < m_nameLine.size()) {
        int next = cut + 1;
        if (m_nameLine.at(cut).isHighSurrogate() && next < m_nameLine.size())
            ++next;
        if (metrics.horizontalAdvance(m_nameLine.left(next)) > room)
            break;
        cut = next;
    }
    const QString second = metrics.elidedText(m_nameLine.mid(cut), Qt::ElideRight, room);
    m_name->setText(m_nameLine.left(cut) + QLatin1Char('\n') + second);
}

void Alarm::park()
{
    if (m_parked)
        return;
    m_parked = true;
    if (!isVisible())
        return;
    const QPoint at = pos();
    hide();
    destroy();
    release();
    move(at);
}

void Alarm::unpark()
{
    if (!m_parked)
        return;
    m_parked = false;
    // One never on screen is shown the way every new popup is, by its owner.
    if (wasShown()) {
        show();
        raise();
    }
}

void Alarm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (layout())
        layout()->activate();
    fitName();
    // A popup coming back from under another one has been on screen for a
    // while: only a popup new on screen ignores the mouse.
    if (!m_shown.isValid())
        m_shown.start();
}

bool Alarm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ignore || watched == m_close) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Too soon to be meant for this popup.
            if (!m_shown.isValid() || m_shown.elapsed() < m_clickGuardMs)
                return true;
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Alarm::keyPressEvent(QKeyEvent* event)
{
    // A held key repeats into every popup that comes up meanwhile: a held
    // Escape would close each new alarm the moment it appears.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Alarm::dismiss()
{
    m_answered = true;
    done(QDialog::Rejected);
}

bool Alarm::forget(const QString& productId)
{
    if (m_answered)
        return false;
    m_answered = true;
    bool last = true;
    try {
        // An id already gone (list edited elsewhere) counts as forgotten: a
        // popup that can never be dismissed would block the whole screen.
        if (!OpenAlarmList(m_config).remove(productId, true, &last))
            VARNEL_ERRLOG(m_log, QStringLiteral("alarm popup %1 was not in the open list").arg(productId));
    } catch (const std::exception& e) {
        // The list in memory is already right; the file catches up with the
        // next change that can be written.
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
    // Queued outside the settings lock; the serial link thread sends it.
    if (last && m_que)
        m_que->put(alarmMessage(AlarmCommand::Off));
    return true;
}

void Alarm::close_alert(const QString& productId)
{
    forget(productId);
    done(QDialog::Rejected);
}

void Alarm::ok_alert(const QString& productId)
{
    if (forget(productId)) {
        const QString pid = m_record.value(QStringLiteral("product_id")).toString();
        const QStringList fields = m_record.value(QStringLiteral("alarm_field")).toStringList();
        // The board takes the answer even when the row cannot: the
        // processing thread honours it there and writes it with the
        // instrument's next stored report.
        AlarmBoard::instance().acknowledge(pid, fields);
        if (!SQLConn::update_alarm_status(pid, fields))
            VARNEL_ERRLOG(m_log, QStringLiteral("忽略 of %1 (%2) not written to realtime_data; kept on the alarm board "
                                                "until the instrument's next stored report")
                                     .arg(pid, fields.join(QLatin1Char(','))));
    }
    done(QDialog::Accepted);
}

void Alarm::reject()
{
    close_alert(m_record.value(QStringLiteral("pid")).toString());
}

} // namespace varnel

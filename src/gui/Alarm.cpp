#include "gui/Alarm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/AppPaths.h"
#include "common/VarnelError.h"
#include "display/DisplayFormat.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace {
const QString kSection = QStringLiteral("DATA");
const QString kKey = QStringLiteral("alarm_alert_number");
} // namespace

Alarm::Alarm(const Record& record, Settings* config, AlarmQueue* que, ErrorLog* errlog, QWidget* parent)
    : QDialog(parent), m_record(record), m_config(config), m_que(que), m_log(errlog)
{
    const QString pid = m_record.value(QStringLiteral("pid")).toString();
    QString baseDir = AppPaths::programDir();
    // Registered before any event is processed: a notification handled in
    // between must already see this instrument's popup as open.
    try {
        SettingsLocker lock;
        const QString open = m_config->text(kSection, kKey);
        m_config->set(kSection, kKey, open.isEmpty() ? pid : open + QLatin1Char(',') + pid);
        m_config->writeBack();
        baseDir = m_config->textOr(QStringLiteral("DEFAULT"), QStringLiteral("base_dir_info"), baseDir);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
    QCoreApplication::processEvents();

    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(baseDir + QStringLiteral("/static/image/alarm_icon.png")));
    icon->setAlignment(Qt::AlignTop);
    icon->setStyleSheet(QStringLiteral("border:none;margin-left:10px;margin-top:20px;"));
    grid->addWidget(icon, 0, 0, 2, 2);

    auto* content = new QWidget(this);
    content->setStyleSheet(QStringLiteral("border:none;"));
    auto* box = new QVBoxLayout(content);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;

    m_message = new QLabel(m_record.value(QStringLiteral("alarm_message")).toString(), content);
    m_message->setStyleSheet(QStringLiteral("color:black;border:none;color:red;"));
    box->addWidget(m_message, 5, left);

    auto* name = new QLabel(QStringLiteral("设备名称  %1").arg(m_record.value(QStringLiteral("device_name")).toString()),
                            content);
    name->setStyleSheet(QStringLiteral("color:black;border:none;"));
    box->addWidget(name, 5, left);

    auto* time = new QLabel(display::localTimeText(m_record.value(QStringLiteral("time"))), content);
    time->setStyleSheet(QStringLiteral("color:black;border:none;"));
    box->addWidget(time, 5, left);

    auto* buttons = new QWidget(content);
    buttons->setStyleSheet(QStringLiteral("border:none;"));
    auto* row = new QHBoxLayout(buttons);
    m_ignore = new QPushButton(QStringLiteral("忽略"), buttons);
    m_ignore->setStyleSheet(QStringLiteral(
        "border:1px solid #1daac8;background:white;color:#1daac8;border-radius:5px;width:100px;"));
    m_ignore->setAutoDefault(false);
    row->addWidget(m_ignore, 2);
    m_close = new QPushButton(QStringLiteral("关闭"), buttons);
    m_close->setStyleSheet(QStringLiteral("border:none;background:#1daac8;color:white;border-radius:5px;width:100px;"));
    m_close->setAutoDefault(false);
    row->addWidget(m_close, 2);
    box->addWidget(buttons, 5, left);

    auto* note = new QLabel(QStringLiteral("关闭: 关闭此次声光报警\n忽略: 忽略该报警状态,直到恢复正常"), content);
    note->setStyleSheet(QStringLiteral("color:#787878;border:none;font-size:12px;line-height:40px;height:40px;"));
    box->addWidget(note, 1, left);
    grid->addWidget(content, 0, 2, 12, 9);

    connect(m_ignore, &QPushButton::clicked, this, [this, pid] { ok_alert(pid); });
    connect(m_close, &QPushButton::clicked, this, [this, pid] { close_alert(pid); });

    setStyleSheet(QStringLiteral("background:white;font-size:14px;border:1px solid #0c1324;border-radius:3px;"
                                 "font-family:Microsoft YaHei,Arial Regular;"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(300, 200);
}

QString Alarm::messageText() const
{
    return m_message ? m_message->text() : QString();
}

bool Alarm::forget(const QString& productId)
{
    bool last = false;
    bool read = false;
    bool written = false;
    try {
        SettingsLocker lock;
        QStringList open = m_config->text(kSection, kKey).split(QLatin1Char(','));
        read = true;
        last = open.size() <= 1;
        // An id already gone (list edited elsewhere) counts as forgotten: a
        // popup that can never be dismissed would block the whole screen.
        if (!open.removeAll(productId))
            VARNEL_ERRLOG(m_log, QStringLiteral("alarm popup %1 was not in the open list").arg(productId));
        m_config->set(kSection, kKey, open.join(QLatin1Char(',')));
        m_config->writeBack();
        written = true;
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
    // Queued outside the settings lock; the serial link thread sends it.
    if (read && last && m_que)
        m_que->put(alarmMessage(AlarmCommand::Off));
    return written;
}

void Alarm::close_alert(const QString& productId)
{
    if (forget(productId))
        done(QDialog::Rejected);
}

void Alarm::ok_alert(const QString& productId)
{
    if (!forget(productId))
        return;
    SQLConn::update_alarm_status(m_record.value(QStringLiteral("product_id")).toString(),
                                 m_record.value(QStringLiteral("alarm_field")).toStringList());
    done(QDialog::Accepted);
}

void Alarm::reject()
{
    close_alert(m_record.value(QStringLiteral("pid")).toString());
}

} // namespace varnel

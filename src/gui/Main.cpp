#include "gui/Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QPair>
#include <QSet>
#include <QTimer>

#include "common/AppPaths.h"
#include "common/Clock.h"
#include "common/VarnelError.h"
#include "gui/About.h"
#include "gui/Alarm.h"
#include "gui/AlarmSet.h"
#include "gui/AlarmHistory.h"
#include "gui/HeadStatus.h"
#include "gui/InventoryPage.h"
#include "display/DisplayFormat.h"
#include "gui/Monitor.h"
#include "gui/PictureCache.h"
#include "gui/Set.h"
#include "gui/TankList.h"
#include "log/ErrorLog.h"
#include "processing/StatusCodes.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace {

const QString kSelectedStyle = QStringLiteral("color:white;background:#1bb8ce;");
const QString kPlainStyle = QStringLiteral("color:#1bb8ce;background:white;");

struct NavEntry {
    const char* text;
    const char* icon;
};

const NavEntry kNavigation[] = {
    {"场景监测", "monitor"},
    {"储罐列表", "tank_list"},
    {"报警历史", "alarm_history"},
    {"报警设置", "alarm_set"},
    {"仪表配置", "set"},
    {"库存报表", "inventory"},
};

QString readStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VarnelError(QStringLiteral("style sheet not found: %1").arg(path));
    return QString::fromUtf8(file.readAll());
}

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

} // namespace

Main::Main(ErrorLog* errlog, Settings* settings, AlarmQueue* queue, QWidget* parent)
    : Main(errlog, settings, queue, primaryScreenSize(), parent)
{
}

Main::Main(ErrorLog* errlog, Settings* settings, AlarmQueue* queue, const QSize& desktop, QWidget* parent)
    : QWidget(parent), m_clock(Clock::system())
{
    // The window lives until the program ends; closing it ends the event loop.
    setWindowTitle(MAIN_WINDOW_TITLE);
    m_desktop = desktop;
    setWindowState(Qt::WindowMaximized);
    setFixedSize(m_desktop);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);

    m_errorLog = errlog;
    m_config = settings;
    m_que = queue;
    m_baseDir = AppPaths::programDir();

    setStyleSheet(readStyleSheet(m_baseDir + QStringLiteral("/static/qss/monitor.qss")));

    m_pictures = std::make_unique<PictureCache>(m_baseDir + QStringLiteral("/static/image"));
    for (const NavEntry& entry : kNavigation) {
        const QString stem = QLatin1String(entry.icon);
        m_icons.append(m_pictures->icon(stem + QStringLiteral(".png")));
        m_selectedIcons.append(m_pictures->icon(stem + QStringLiteral("_w.png")));
    }

    m_normalCode = temperatureNormalCodes();

    // Not exec(): a nested event loop inside a notification's delivery could
    // hold back the notifications queued behind it, the processing thread's
    // timed refresh among them.
    m_runAlarm = [](Alarm& dialog) {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        dialog.raise();
        dialog.activateWindow();
    };

    // Display only: the offline rule is judged again from what the pages
    // last read, no database is touched.
    m_offlineTimer = new QTimer(this);
    m_offlineTimer->setInterval(kOfflineCheckMs);
    connect(m_offlineTimer, &QTimer::timeout, this, &Main::judgeOffline);
    m_offlineTimer->start();

    QCoreApplication::processEvents();
    buildContents();
}

void Main::preparePlatform()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

void Main::judgeOffline()
{
    if (!isVisible() || !m_stack)
        return;
    try {
        if (m_stack->currentIndex() == 0 && m_monitorUi)
            m_monitorUi->judgeOffline();
        else if (m_stack->currentIndex() == 1 && m_tankListUi)
            m_tankListUi->judgeOffline();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

Main::~Main()
{
    WindowNotifier::unregisterWindow(this);
}

void Main::setClock(Clock* clock)
{
    m_clock = clock ? clock : Clock::system();
}

void Main::buildContents()
{
    try {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);

        auto* head = new QWidget(this);
        head->setObjectName(QStringLiteral("head_widget"));
        grid->addWidget(head, 0, 0, 1, 12);
        auto* navigation = new QWidget(this);
        navigation->setObjectName(QStringLiteral("navigation_widget"));
        grid->addWidget(navigation, 1, 0, 1, 12);
        auto* body = new QWidget(this);
        body->setObjectName(QStringLiteral("body_widget"));
        grid->addWidget(body, 2, 0, 10, 12);
        auto* bodyGrid = new QGridLayout(body);
        bodyGrid->setContentsMargins(10, 5, 10, 5);

        m_monitorUi = new Monitor(this, m_errorLog);
        m_alarmHistoryUi = new AlarmHistory(this, m_errorLog);
        m_tankListUi = new TankList(this, m_errorLog);
        m_alarmSetUi = new AlarmSet(this, m_errorLog);
        m_setUi = new Set(this, m_errorLog);
        m_inventoryUi = new InventoryPage(this, m_errorLog);

        buildHead(head);
        buildNavigation(navigation);

        // The containers sit in the stack before the pages fill them, so the
        // pages' widgets are sized with the window's style sheet applied.
        m_stack = new QStackedWidget(this);
        m_monitor = new QWidget;
        m_tankList = new QWidget;
        m_alarmHistory = new QWidget;
        m_alarmSet = new QWidget;
        m_set = new QWidget;
        m_inventory = new QWidget;
        for (QWidget* page : {m_monitor, m_tankList, m_alarmHistory, m_alarmSet, m_set, m_inventory})
            m_stack->addWidget(page);
        bodyGrid->addWidget(m_stack, 0, 0, 12, 12);

        m_monitorUi->initUI();
        m_tankListUi->initUI();
        m_alarmSetUi->initUI();
        m_setUi->initUI();
        m_alarmHistoryUi->initUI();
        m_inventoryUi->initUI();
        m_stack->setCurrentIndex(0);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

void Main::buildHead(QWidget* head)
{
    try {
        auto* box = new QHBoxLayout(head);
        auto* logo = new QLabel(head);
        logo->setAlignment(Qt::AlignCenter);
        logo->setPixmap(m_pictures->pixmap(QStringLiteral("logo.png")));
        box->addWidget(logo, 0);

        auto* title = new QLabel(QStringLiteral("Varnel-Cloud 储罐站控监测系统"), head);
        title->setStyleSheet(QStringLiteral("padding-left:2px;"));
        title->setObjectName(QStringLiteral("head_title"));
        box->addWidget(title, 30);
        box->addWidget(new HeadStatus(head), 0);
        box->addSpacing(30);

        auto* about = new QPushButton(head);
        about->setIcon(m_pictures->icon(QStringLiteral("about.png")));
        about->setCursor(Qt::PointingHandCursor);
        about->setObjectName(QStringLiteral("head_about"));
        connect(about, &QPushButton::clicked, this, [this] { open_page(QStringLiteral("about")); });
        box->addWidget(about, 1);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

void Main::buildNavigation(QWidget* navigation)
{
    try {
        auto* box = new QHBoxLayout(navigation);
        box->addSpacing(150);
        for (int i = 0; i < int(std::size(kNavigation)); ++i) {
            auto* button = new QPushButton(QString::fromUtf8(kNavigation[i].text), navigation);
            button->setFixedSize(120, 35);
            button->setObjectName(QStringLiteral("navigation_list"));
            button->setCursor(Qt::PointingHandCursor);
            if (i == 0) {
                button->setStyleSheet(kSelectedStyle);
                button->setIcon(m_selectedIcons.value(i));
            } else {
                button->setIcon(m_icons.value(i));
            }
            connect(button, &QPushButton::clicked, this, [this, button, i] { display(button, i); });
            m_navButtons.append(button);
            box->addWidget(button, 2);
            box->addSpacing(150);
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

void Main::display(QPushButton* button, int index)
{
    try {
        for (int i = 0; i < m_navButtons.size(); ++i) {
            m_navButtons[i]->setStyleSheet(kPlainStyle);
            m_navButtons[i]->setIcon(m_icons.value(i));
        }
        if (button)
            button->setStyleSheet(kSelectedStyle);
        switch (index) {
        case 0:
            if (m_monitorUi)
                m_monitorUi->update_data();
            break;
        case 1:
            if (m_tankListUi)
                m_tankListUi->update_table();
            break;
        case 2:
            // Entering always starts from the last month and no search text.
            if (m_alarmHistoryUi)
                m_alarmHistoryUi->cancel_sub_btn();
            break;
        case 3:
            if (m_alarmSetUi)
                m_alarmSetUi->enter_page();
            break;
        case 4:
            if (m_setUi)
                m_setUi->initUI();
            break;
        case 5:
            if (m_inventoryUi)
                m_inventoryUi->enter_page();
            break;
        default:
            break;
        }
        if (button)
            button->setIcon(m_selectedIcons.value(index));
        if (m_stack)
            m_stack->setCurrentIndex(index);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

void Main::open_page(const QString& name)
{
    if (name != QLatin1String("about"))
        return;
    try {
        About dialog(m_errorLog, m_config, m_que, m_baseDir, this);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (m_runAbout)
            m_runAbout(dialog);
        else
            dialog.exec();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

void Main::refreshPages()
{
    if (m_monitorUi)
        m_monitorUi->update_data();
    if (m_tankListUi)
        m_tankListUi->update_table();
}

void Main::windowMessage(quint32 message, quint32 wParam, quint32 lParam)
{
    try {
        if (message == WM_REFRESH) {
            refreshPages();
        } else if (message == WM_REFRESH_ALARM) {
            refreshPages();
            alarmPopup(wParam, lParam);
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

void Main::composeAlarm(const Record& status, const QList<int>& temperatureNormal, QString* text,
                        QStringList* fields)
{
    struct Quantity {
        const char* column;
        const char* low;
        const char* high;
        const char* other;
        const char* name;
        bool temperature;
    };
    static const Quantity quantities[] = {
        {"pressure_status", "压力低 ", "压力高 ", "压力 ", "pressure", false},
        {"percent_status", "液位低 ", "液位高 ", "液位 ", "percent", false},
        {"temperature_status", "温度低 ", "温度高 ", "温度 ", "temperature", true},
    };
    QString composed;
    QStringList names;
    for (const Quantity& q : quantities) {
        const QVariant value = status.value(QLatin1String(q.column));
        const int code = value.toInt();
        const bool normal = q.temperature ? (display::isMissing(value) || temperatureNormal.contains(code))
                                          : display::isLevelOrPressureNormal(value);
        if (normal)
            continue;
        composed += QString::fromUtf8(code == 1 ? q.low : code == 2 ? q.high : q.other);
        names.append(QLatin1String(q.name));
    }
    *text = composed + QStringLiteral("报警");
    *fields = names;
}

void Main::alarmPopup(quint32 wParam, quint32 lParam)
{
    const QString pid = QStringLiteral("20") + QString::number(quint64(wParam) * 1000 + lParam);
    const std::optional<RecordList> rows = SQLConn::alarm_status(pid);
    if (!rows)
        throw VarnelError(QStringLiteral("alarm status query failed for %1").arg(pid));
    if (rows->isEmpty())
        throw VarnelError(QStringLiteral("no realtime data for %1").arg(pid));
    const Record& status = rows->first();

    QString text;
    QStringList fields;
    composeAlarm(status, m_normalCode, &text, &fields);

    if (!m_config)
        throw VarnelError(QStringLiteral("no settings object"));
    {
        SettingsLocker lock;
        const QStringList open = m_config->text(QStringLiteral("DATA"), QStringLiteral("alarm_alert_number"))
                                     .split(QLatin1Char(','));
        if (open.contains(pid))
            return;
    }

    Record record;
    record.insert(QStringLiteral("product_id"), pid);
    record.insert(QStringLiteral("alarm_message"), text);
    record.insert(QStringLiteral("device_name"), status.value(QStringLiteral("device_name")));
    record.insert(QStringLiteral("alarm_field"), fields);
    record.insert(QStringLiteral("time"), status.value(QStringLiteral("update_time")));
    record.insert(QStringLiteral("pid"), pid);

    // The sender is not kept waiting: the popup answers for itself, and an
    // open popup must cost no thread however many are open.
    auto* dialog = new Alarm(record, m_config, m_que, m_errorLog, this, m_pictures.get());
    dialog->move(nextPopupPosition(dialog->size()));
    m_popups.append(dialog);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        m_popups.removeAll(dialog);
        dialog->deleteLater();
        arrangePopups();
    });
    m_runAlarm(*dialog);
    arrangePopups();
}

QList<Alarm*> Main::openPopups() const
{
    QList<Alarm*> open;
    for (const QPointer<Alarm>& p : m_popups) {
        if (p)
            open << p;
    }
    return open;
}

void Main::arrangePopups()
{
    // Newest first: a place already taken hides every older popup there.
    QSet<QPair<int, int>> taken;
    int firstUnparked = -1;
    for (int i = m_popups.size() - 1; i >= 0; --i) {
        Alarm* p = m_popups[i];
        if (!p || (!p->isVisible() && !p->isParked()))
            continue;
        const QPair<int, int> at(p->x(), p->y());
        if (taken.contains(at)) {
            p->park();
        } else if (p->isParked()) {
            p->unpark();
            firstUnparked = i;
        }
        taken.insert(at);
    }
    // One shown again comes up on top: the newer ones go back above it.
    if (firstUnparked >= 0) {
        for (int i = firstUnparked + 1; i < m_popups.size(); ++i) {
            if (m_popups[i] && m_popups[i]->isVisible())
                m_popups[i]->raise();
        }
    }
}

QPoint Main::nextPopupPosition(const QSize& popup) const
{
    const QRect screen(mapToGlobal(QPoint(0, 0)), m_desktop);
    const QPoint first = screen.topLeft() + QPoint((screen.width() - popup.width()) / 2,
                                                   (screen.height() - popup.height()) / 2);
    QPointer<Alarm> last;
    for (const QPointer<Alarm>& p : m_popups) {
        if (p && (p->isVisible() || p->isParked()))
            last = p;
    }
    if (!last)
        return first;
    const QPoint next = last->pos() + QPoint(kPopupStep, kPopupStep);
    if (!screen.contains(QRect(next, popup)))
        return first;
    return next;
}

namespace {
using Formatter = QString (*)(const QVariant&, const QVariant&);

// A reading that cannot be formatted is logged and shown as "-".
QString shown(ErrorLog* log, Formatter format, const QVariant& value, const QVariant& status)
{
    try {
        return format(value, status);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(log, QString::fromUtf8(e.what()));
        return QStringLiteral("-");
    }
}
} // namespace

QString Main::percent_show(const QVariant& value, const QVariant& status) const
{
    return shown(m_errorLog, display::percentText, value, status);
}

QString Main::quality_show(const QVariant& weight, const QVariant& status) const
{
    return shown(m_errorLog, display::qualityText, weight, status);
}

QString Main::pressure_show(const QVariant& value, const QVariant& status) const
{
    return shown(m_errorLog, display::pressureText, value, status);
}

QString Main::temperature_show(const QVariant& value, const QVariant& status) const
{
    return shown(m_errorLog, display::temperatureText, value, status);
}

QString Main::liquid_height_show(const QVariant& height, const QVariant& status) const
{
    return shown(m_errorLog, display::liquidHeightText, height, status);
}

void Main::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_registered) {
        WindowNotifier::registerWindow(MAIN_WINDOW_TITLE, this, this);
        m_registered = true;
    }
}

void Main::closeEvent(QCloseEvent* event)
{
    WindowNotifier::unregisterWindow(this);
    m_registered = false;
    QWidget::closeEvent(event);
}

} // namespace varnel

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

#include "common/AppPaths.h"
#include "common/VarnelError.h"
#include "gui/About.h"
#include "gui/AlarmHistory.h"
#include "gui/AlarmList.h"
#include "gui/AlarmSet.h"
#include "gui/InventoryPage.h"
#include "gui/Monitor.h"
#include "gui/PictureCache.h"
#include "gui/Set.h"
#include "gui/StatusStrip.h"
#include "gui/TankList.h"
#include "log/ErrorLog.h"
#include "storage/DBUtil.h"

namespace varnel {

namespace {

const QString kSelectedStyle = QStringLiteral("color:white;background:#1bb8ce;");
const QString kPlainStyle = QStringLiteral("color:#1bb8ce;background:white;");

struct NavEntry {
    const char* text;
    const char* icon;
};

const NavEntry kNavigation[] = {
    {"场景监测", "monitor"},   {"储罐列表", "tank_list"}, {"报警历史", "alarm_history"},
    {"报警设置", "alarm_set"}, {"仪表配置", "set"},       {"库存报表", "inventory"},
};

constexpr int kMonitorPage = 0;
constexpr int kTankListPage = 1;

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
    : QWidget(parent), m_database(std::make_unique<storage::ThreadConnection>(DBUtil::dbPath())), m_errorLog(errlog),
      m_config(settings), m_que(queue), m_context(AppPaths::programDir(), desktop, errlog)
{
    // The window lives until the program ends; closing it ends the event loop.
    setWindowTitle(MAIN_WINDOW_TITLE);
    setWindowState(Qt::WindowMaximized);
    setFixedSize(desktop);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    // Every alarm popup takes the focus when it comes up; the tool tips of
    // the window (the status strip's details above all) show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    setStyleSheet(readStyleSheet(m_context.base_dir() + QStringLiteral("/static/qss/monitor.qss")));

    for (const NavEntry& entry : kNavigation) {
        const QString stem = QLatin1String(entry.icon);
        m_icons.append(m_context.pictures()->icon(stem + QStringLiteral(".png")));
        m_selectedIcons.append(m_context.pictures()->icon(stem + QStringLiteral("_w.png")));
    }

    m_popups = new AlarmPopupStack(this, m_context, m_config, m_que);
    m_scheduler = new RefreshScheduler(this);
    connect(m_popups, &AlarmPopupStack::acknowledged, m_scheduler, &RefreshScheduler::changed);

    QCoreApplication::processEvents();
    buildContents();
}

void Main::preparePlatform()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

Main::~Main()
{
    WindowNotifier::unregisterWindow(this);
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

        m_monitorUi = new Monitor(m_context, m_monitor);
        m_alarmHistoryUi = new AlarmHistory(m_context, m_alarmHistory);
        m_tankListUi = new TankList(m_context, m_tankList);
        m_alarmSetUi = new AlarmSet(m_context, m_alarmSet);
        m_setUi = new Set(m_context, m_set);
        m_inventoryUi = new InventoryPage(m_context, m_inventory);
        m_scheduler->addPage(kMonitorPage, m_monitorUi);
        m_scheduler->addPage(kTankListPage, m_tankListUi);

        buildHead(head);
        buildNavigation(navigation);
        bodyGrid->addWidget(m_stack, 0, 0, 12, 12);
        buildAlarmList();

        m_monitorUi->initUI();
        m_tankListUi->initUI();
        m_alarmSetUi->initUI();
        m_setUi->initUI();
        m_alarmHistoryUi->initUI();
        m_inventoryUi->initUI();
        m_stack->setCurrentIndex(kMonitorPage);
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
        logo->setPixmap(m_context.pictures()->pixmap(QStringLiteral("logo.png")));
        box->addWidget(logo, 0);

        auto* title = new QLabel(QStringLiteral("Varnel-Cloud 储罐站控监测系统"), head);
        title->setStyleSheet(QStringLiteral("padding-left:2px;"));
        title->setObjectName(QStringLiteral("head_title"));
        box->addWidget(title, 30);
        m_strip = new StatusStrip(head);
        box->addWidget(m_strip, 0);
        box->addSpacing(30);

        auto* about = new QPushButton(head);
        about->setIcon(m_context.pictures()->icon(QStringLiteral("about.png")));
        about->setCursor(Qt::PointingHandCursor);
        about->setObjectName(QStringLiteral("head_about"));
        connect(about, &QPushButton::clicked, this, [this] { open_page(QStringLiteral("about")); });
        box->addWidget(about, 1);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

void Main::buildAlarmList()
{
    try {
        m_alarmList = new AlarmList(m_context, m_popups, this, m_stack);
        if (!m_strip)
            return;
        connect(m_strip, &StatusStrip::alarmListRequested, m_alarmList, &AlarmList::toggle);
        connect(m_strip, &StatusStrip::alarmsChanged, m_popups, &AlarmPopupStack::recheckAll);
        if (m_monitorUi) {
            m_monitorUi->setLinkDown(m_strip->linkDown());
            connect(m_strip, &StatusStrip::linkDownChanged, m_monitorUi, &Monitor::setLinkDown);
        }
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
        // The live pages are read whole by the scheduler, which from now on
        // refreshes the page entered and no other.
        m_scheduler->enter(index);
        switch (index) {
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
        About dialog(m_errorLog, m_config, m_que, m_context.base_dir(), this);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (m_runAbout)
            m_runAbout(dialog);
        else
            dialog.exec();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

void Main::windowMessage(quint32 message, quint32 wParam, quint32 lParam)
{
    try {
        const quint64 number = quint64(wParam) * 1000 + lParam;
        const QString pid = QStringLiteral("20") + QString::number(number);
        if (message == WM_REFRESH) {
            // The processing thread's timed refresh names no instrument.
            if (number == TIMED_REFRESH_NUMBER) {
                m_scheduler->changedAll();
            } else {
                m_scheduler->changed(pid);
                // Its alarm may have ended: an open popup says so at once.
                m_popups->recheck(pid);
            }
        } else if (message == WM_REFRESH_ALARM) {
            m_scheduler->changed(pid);
            m_popups->alarm(pid);
            m_popups->recheck(pid);
        }
        // The last notification of a burst opens its popups.
        if (m_popups->waiting() && WindowNotifier::queuedFor(this) == 0)
            m_popups->open();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_errorLog, QString::fromUtf8(e.what()));
    }
}

QString Main::percent_show(const QVariant& value, const QVariant& status) const
{
    return m_context.percent_show(value, status);
}

QString Main::quality_show(const QVariant& weight, const QVariant& status) const
{
    return m_context.quality_show(weight, status);
}

QString Main::pressure_show(const QVariant& value, const QVariant& status) const
{
    return m_context.pressure_show(value, status);
}

QString Main::temperature_show(const QVariant& value, const QVariant& status) const
{
    return m_context.temperature_show(value, status);
}

QString Main::liquid_height_show(const QVariant& height, const QVariant& status) const
{
    return m_context.liquid_height_show(height, status);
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

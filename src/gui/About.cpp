#include "gui/About.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"

namespace varnel {

namespace {

const QString kData = QStringLiteral("DATA");
const QString kCheckKey = QStringLiteral("lora_check_result");
const QString kModeKey = QStringLiteral("mode");

const QString kCheck = QStringLiteral("检测");
const QString kChecking = QStringLiteral("正在检测");
const QString kCheckAgain = QStringLiteral("重新检测");

} // namespace

QString About::resultText(qint64 result)
{
    switch (result) {
    case 0:
        return QStringLiteral("无故障");
    case 1:
        return QStringLiteral("GPS故障");
    case 2:
        return QStringLiteral("LoRa故障");
    case 3:
        return QStringLiteral("GPS和LoRa故障");
    case 4:
        return QStringLiteral("无响应");
    default:
        return QStringLiteral("未知结果 (%1)").arg(result);
    }
}

About::About(ErrorLog* errlog, Settings* config, AlarmQueue* que, const QString& baseDir, QWidget* parent)
    : QDialog(parent), m_log(errlog), m_config(config), m_que(que), m_baseDir(baseDir)
{
    setStyleSheet(
        QStringLiteral("background:white;font-size:14px;border:1px solid #0c1324;"
                       "font-family:Microsoft YaHei,Arial Regular;"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(600, 500);

    m_checkTimer.setInterval(3000);
    m_modeTimer.setInterval(2000);
    connect(&m_checkTimer, &QTimer::timeout, this, &About::pollCheck);
    connect(&m_modeTimer, &QTimer::timeout, this, &About::pollMode);

    auto* grid = new QGridLayout(this);

    auto* title = new QWidget(this);
    title->setStyleSheet(QStringLiteral("border:none;border-bottom:1px solid #ccc;"));
    auto* titleBox = new QHBoxLayout(title);
    titleBox->addSpacing(120);
    auto* titleLabel = new QLabel(QStringLiteral("关于系统"), title);
    titleLabel->setStyleSheet(QStringLiteral("color:black;border:none;"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleBox->addWidget(titleLabel, 1, Qt::AlignCenter);
    auto* close = new QPushButton(title);
    close->setIcon(QIcon(m_baseDir + QStringLiteral("/static/image/close.png")));
    close->setObjectName(QStringLiteral("about_close"));
    close->setStyleSheet(
        QStringLiteral("border:none;width:20px;height:20px;background:white;color:#1daac8;"
                       "font-size:16px;cursor:point;"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    titleBox->addWidget(close, 1, Qt::AlignRight);
    grid->addWidget(title, 0, 0, 1, 12);

    m_pages = new QListWidget(this);
    m_pages->addItems({QStringLiteral("版本号"), QStringLiteral("网关设置")});
    m_pages->setStyleSheet(
        QStringLiteral("QListWidget{background:white;border:0px solid red;border-right:1px solid #ccc; }"
                       "QListWidget::item{height:40px;line-height:40px; }"
                       "QListWidget::item:selected{background:#1bb8ce; color:white; }"
                       "QListWidget::item:selected:!active{ background:#1bb8ce; }"));
    grid->addWidget(m_pages, 1, 0, 10, 2);

    m_stack = new QStackedWidget(this);
    m_stack->setStyleSheet(QStringLiteral("background:white;border:0px solid red;"));
    m_stack->addWidget(buildVersionPage());
    m_stack->addWidget(buildGatewayPage());
    grid->addWidget(m_stack, 1, 2, 10, 10);
    // Twelve equal columns: the page list takes two of them.
    for (int column = 0; column < 12; ++column)
        grid->setColumnStretch(column, 1);

    connect(m_pages, &QListWidget::currentRowChanged, this, &About::display);
    m_pages->setCurrentRow(0);
}

QWidget* About::buildVersionPage()
{
    auto* page = new QWidget;
    try {
        QString version;
        QString lora;
        {
            SettingsLocker lock;
            if (!m_config)
                throw VarnelError(QStringLiteral("about: no settings"));
            version = m_config->text(QStringLiteral("DEFAULT"), QStringLiteral("version"));
            lora = m_config->text(QStringLiteral("DEFAULT"), QStringLiteral("lora_version"));
        }
        auto* box = new QVBoxLayout(page);
        auto* logo = new QLabel(page);
        logo->setPixmap(QPixmap(m_baseDir + QStringLiteral("/static/image/logo_info.png")));
        logo->setAlignment(Qt::AlignCenter);
        box->addWidget(logo, 0, Qt::AlignCenter);
        m_version = new QLabel(QStringLiteral("版本号   %1").arg(version), page);
        m_lora = new QLabel(QStringLiteral("Lora   %1").arg(lora), page);
        box->addWidget(m_version);
        box->addWidget(m_lora);
        box->addSpacing(200);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
    return page;
}

QWidget* About::buildGatewayPage()
{
    auto* page = new QWidget;
    try {
        if (!m_config)
            throw VarnelError(QStringLiteral("about: no settings"));
        const qint64 mode = m_config->integer(kData, kModeKey);
        m_currentWork = mode == 1 ? 1 : 0;

        auto* grid = new QGridLayout(page);
        auto* checkLabel = new QLabel(QStringLiteral("网关自检"), page);
        checkLabel->setStyleSheet(QStringLiteral("border:none;"));
        grid->addWidget(checkLabel, 0, 2, 2, 3);
        m_checkButton = new QPushButton(kCheck, page);
        m_checkButton->setStyleSheet(
            QStringLiteral("border:none;background:#1bb8ce;color:white;padding-left:5px;"
                           "padding-right:5px;border-radius:5px;width:30px;"));
        connect(m_checkButton, &QPushButton::clicked, this, &About::check_system);
        grid->addWidget(m_checkButton, 0, 5, 2, 3);
        m_checkStatus = new QLabel(page);
        m_checkStatus->setStyleSheet(QStringLiteral("border:none;"));
        grid->addWidget(m_checkStatus, 0, 8, 2, 4);

        auto* modeLabel = new QLabel(QStringLiteral("模式"), page);
        modeLabel->setStyleSheet(QStringLiteral("border:none;"));
        grid->addWidget(modeLabel, 2, 2, 2, 3);
        m_mode = new QComboBox(page);
        m_mode->addItems({QStringLiteral("工作模式"), QStringLiteral("测试模式")});
        m_mode->setStyleSheet(QStringLiteral("border:1px solid #1bb8ce;color:black;border-radius:5px;"));
        // Set before the signal is connected: building the page starts no switch.
        m_mode->setCurrentIndex(m_currentWork);
        connect(m_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &About::work_system);
        grid->addWidget(m_mode, 2, 5, 2, 3);
        m_modeStatus = new QLabel(page);
        m_modeStatus->setStyleSheet(QStringLiteral("border:none;"));
        grid->addWidget(m_modeStatus, 2, 8, 2, 4);

        auto* filler = new QLabel(page);
        filler->setStyleSheet(QStringLiteral("border:none;"));
        grid->addWidget(filler, 4, 8, 8, 4);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
    return page;
}

void About::display(int index)
{
    if (m_stack && index >= 0 && index < m_stack->count())
        m_stack->setCurrentIndex(index);
}

void About::setPollIntervals(int checkMs, int modeMs)
{
    m_checkTimer.setInterval(checkMs);
    m_modeTimer.setInterval(modeMs);
}

void About::check_system()
{
    try {
        if (!m_checkButton || (m_checkButton->text() != kCheck && m_checkButton->text() != kCheckAgain))
            return;
        m_checkButton->setText(kChecking);
        m_checkStatus->clear();
        m_que->put(alarmMessage(AlarmCommand::SelfCheck));
        m_checkPolls = 0;
        m_checkTimer.start();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void About::endCheck()
{
    m_checkTimer.stop();
    m_checkButton->setText(kCheckAgain);
}

void About::pollCheck()
{
    try {
        ++m_checkPolls;
        SettingsLocker lock;
        const qint64 result = m_config->integer(kData, kCheckKey);
        if (result == -1) {
            if (m_checkPolls >= kCheckPolls) {
                endCheck();
                m_checkStatus->setText(QStringLiteral("超时无响应"));
            }
            return;
        }
        m_checkStatus->setText(resultText(result));
        m_config->set(kData, kCheckKey, QStringLiteral("-1"));
        endCheck();
        m_config->writeBack();
    } catch (const std::exception& e) {
        // The flow ends; the button offers the check again.
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
        endCheck();
    }
}

void About::work_system(int index)
{
    try {
        const qint64 stored = m_config->integer(kData, kModeKey);
        if (stored == index)
            return;
        m_modeStatus->setText(QStringLiteral("正在打开"));
        m_que->put(alarmMessage(index == 0 ? AlarmCommand::WorkMode : AlarmCommand::TestMode));
        m_modePolls = 0;
        m_modeTimer.start();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void About::pollMode()
{
    try {
        ++m_modePolls;
        const qint64 mode = m_config->integer(kData, kModeKey);
        if ((mode == 0 || mode == 1) && mode != m_currentWork) {
            m_modeTimer.stop();
            m_currentWork = int(mode);
            m_modeStatus->setText(mode == 0 ? QStringLiteral("工作模式已打开") : QStringLiteral("测试模式已打开"));
            return;
        }
        if (m_modePolls < kModePolls)
            return;
        m_modeTimer.stop();
        m_modeStatus->setText(QStringLiteral("打开超时,请重试"));
        // Comes back through work_system, which ends there when the stored
        // mode is the one put back.
        m_mode->setCurrentIndex(m_currentWork);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
        m_modeTimer.stop();
    }
}

void About::done(int result)
{
    m_checkTimer.stop();
    m_modeTimer.stop();
    QDialog::done(result);
}

} // namespace varnel

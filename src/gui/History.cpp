#include "gui/History.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "common/VarnelError.h"
#include "display/DisplayFormat.h"
#include "gui/DesktopExport.h"
#include "gui/HistoryControls.h"
#include "gui/PageContext.h"
#include "gui/Page_Obj.h"
#include "gui/TrendView.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace hc = history_controls;

namespace {

const QStringList kHeaders = {
    QStringLiteral("液位 %"), QStringLiteral("液位高度 cm"), QStringLiteral("压力 MPa"),
    QStringLiteral("温度 ℃"), QStringLiteral("介质质量 kg"), QStringLiteral("时间"),
};

constexpr int kColumns = 12;
constexpr int kPagerRow = 11;

History::Runner& currentRunner()
{
    static History::Runner runner;
    return runner;
}

} // namespace

History::History(const PageContext& context, const QString& productId, QWidget* parent)
    : QDialog(parent), m_context(context), m_log(context.error_log()), m_productId(productId)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The window's own sheet, read once at its start.
    if (parent)
        setStyleSheet(parent->window()->styleSheet());
    setGeometry(0, 160, m_context.desktop_width(), m_context.desktop_height() - 200);
    setFixedSize(size());

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(0);
    m_grid->addWidget(buildTitleBar(), 0, 0, 1, kColumns);
    m_grid->addWidget(buildSearchBar(), 1, 0, 1, kColumns);
    buildTableArea();
    firstLoad();
}

void History::setRunner(Runner runner)
{
    currentRunner() = std::move(runner);
}

void History::open(const PageContext& context, const QString& productId, QWidget* parent)
{
    History window(context, productId, parent);
    if (currentRunner())
        currentRunner()(window);
    else
        window.exec();
}

QWidget* History::buildTitleBar()
{
    auto* bar = new QWidget(this);
    bar->setStyleSheet(QStringLiteral("border:none;border-bottom:1px solid #ccc;background:#1bb8ce;"));
    // The bars keep their height; the table takes the rest of the window.
    bar->setFixedHeight(44);
    auto* box = new QHBoxLayout(bar);
    box->setContentsMargins(0, 0, 0, 0);
    box->addSpacing(12);
    m_idLabel = new QLabel(QStringLiteral("ID: ") + m_productId, bar);
    // Transparent, so the bar's bottom line shows under the texts too.
    m_idLabel->setStyleSheet(QStringLiteral("color:white;border:none;background:transparent;"));
    box->addWidget(m_idLabel, 10, Qt::AlignLeft);
    box->addSpacing(80);
    m_nameLabel = new QLabel(QStringLiteral("-"), bar);
    m_nameLabel->setStyleSheet(QStringLiteral("color:white;border:none;background:transparent;"));
    box->addWidget(m_nameLabel, 10, Qt::AlignCenter);
    box->addSpacing(80);
    m_closeButton = new QPushButton(bar);
    m_closeButton->setIcon(QIcon(m_context.base_dir() + QStringLiteral("/static/image/closes.png")));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(QStringLiteral("border:none;width:20px;height:20px;color:#1daac8;font-size:16px;"));
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    box->addWidget(m_closeButton, 10, Qt::AlignRight);
    box->addSpacing(12);
    return bar;
}

QWidget* History::buildSearchBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("body_search"));
    bar->setFixedHeight(46);
    auto* box = new QHBoxLayout(bar);
    box->addStretch(2);
    hc::addRangePickers(box, hc::now(m_context), bar, &m_startDate, &m_endDate);
    m_searchButton = hc::actionButton(QStringLiteral("查询"), bar);
    box->addWidget(m_searchButton);
    m_cancelButton = hc::actionButton(QStringLiteral("取消"), bar);
    box->addWidget(m_cancelButton);
    box->addStretch(1);
    m_trendButton = hc::actionButton(QStringLiteral("曲线"), bar);
    box->addWidget(m_trendButton);
    m_exportButton = hc::actionButton(QStringLiteral("导出"), bar);
    box->addWidget(m_exportButton);
    box->addStretch(1);
    connect(m_searchButton, &QPushButton::clicked, this, &History::search_sub_btn);
    connect(m_cancelButton, &QPushButton::clicked, this, &History::cancel_sub_btn);
    connect(m_exportButton, &QPushButton::clicked, this, &History::export_sub_btn);
    connect(m_trendButton, &QPushButton::clicked, this, &History::trend_sub_btn);
    return bar;
}

void History::buildTableArea()
{
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("body_table_block"));
    hc::setUpTable(m_table, kHeaders);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows low enough for a page of 15 to fit the window on a 768-line screen.
    m_table->verticalHeader()->setDefaultSectionSize(26);
    m_grid->addWidget(m_table, 2, 1, 9, 10);
}

void History::readPickers()
{
    m_startTime = hc::pickerText(m_startDate);
    m_endTime = hc::pickerText(m_endDate);
}

int History::load(int page, const QString& start, const QString& end)
{
    // Page 0 is where "尾页" leads when there is nothing in the range.
    if (page < 1) {
        update_table({});
        return 0;
    }
    const std::optional<Record> result = SQLConn::device_history_list(PageSelector::number(page), m_productId, start,
                                                                      end);
    if (!result)
        throw VarnelError(QStringLiteral("device history query failed for %1").arg(m_productId));
    const Record device = result->value(QStringLiteral("device_data")).toMap();
    const QVariant name = device.value(QStringLiteral("device_name"));
    m_nameLabel->setText(display::textOrDash(name));
    update_table(result->value(QStringLiteral("device_list")).toList());
    return result->value(QStringLiteral("device_page")).toInt();
}

void History::replacePager(int total)
{
    if (m_pager) {
        m_grid->removeWidget(m_pager);
        m_pager->hide();
        // Deferred: its own control may be the one being handled.
        m_pager->deleteLater();
    }
    m_pager = new Page_Obj(this);
    m_pager->setPageController(total);
    connect(m_pager, &Page_Obj::control_signal, this, &History::page_controller);
    m_grid->addWidget(m_pager, kPagerRow, 0, 1, kColumns);
}

void History::firstLoad()
{
    int total = 0;
    VARNEL_RUN_LOGGED(m_log, QString(), [&] {
        // No range: the query's default, the last 30 days up to now, although
        // the pickers show one calendar month.
        total = load(1, QString(), QString());
    });
    // Placed even after a failure, so the window keeps its layout.
    replacePager(total);
}

void History::search_sub_btn()
{
    VARNEL_RUN_LOGGED(m_log, QString(), [&] {
        readPickers();
        replacePager(load(1, m_startTime, m_endTime));
    });
    // The trend follows the search too, over the same range.
    if (trendShown())
        showTrend(true);
}

bool History::trendShown() const
{
    return m_trendView && m_trendView->isVisibleTo(this);
}

void History::trend_sub_btn()
{
    showTrend(!trendShown());
}

void History::showTrend(bool shown)
{
    VARNEL_RUN_LOGGED(m_log, QString(), [&] {
        if (shown) {
            if (!m_trendView) {
                m_trendView = new TrendView(m_context, this);
                m_grid->addWidget(m_trendView, 2, 1, 9, 10);
            }
            readPickers();
            m_table->hide();
            m_trendView->show();
            m_trendView->setInstrumentName(m_nameLabel->text());
            m_trendView->load(m_productId, m_startTime, m_endTime);
        } else if (m_trendView) {
            m_trendView->hide();
            m_table->show();
        }
        if (m_pager) {
            // Its row keeps its height, so the bars above stay exactly as they were.
            QSizePolicy policy = m_pager->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            m_pager->setSizePolicy(policy);
            m_pager->setVisible(!shown);
        }
        m_trendButton->setText(shown ? QStringLiteral("表格") : QStringLiteral("曲线"));
    });
}

void History::cancel_sub_btn()
{
    const QDateTime now = hc::now(m_context);
    m_startDate->setDateTime(now.addMonths(-1));
    m_endDate->setDateTime(now);
    search_sub_btn();
}

void History::page_controller(const QStringList& args)
{
    VARNEL_RUN_LOGGED(m_log, QString(), [&] {
        // The pickers are read anew; the pager and its total stay.
        Page_Obj::navigate(m_pager, args, m_log, m_context.base_dir(), [this](int page) {
            readPickers();
            load(page, m_startTime, m_endTime);
        });
    });
}

void History::update_table(const QVariantList& rows)
{
    VARNEL_RUN_LOGGED(m_log, QString(), [&] {
        const hc::PausedUpdates paused(m_table);
        m_table->setRowCount(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList texts = hc::readingTexts(m_context, rows.at(i).toMap());
            for (int col = 0; col < texts.size(); ++col)
                m_table->setItem(i, col, hc::cell(texts.at(col)));
        }
    });
}

void History::export_sub_btn()
{
    VARNEL_RUN_LOGGED(m_log, QString(), [&] {
        readPickers();
        const DeviceExportQuery query{m_productId, m_startTime, m_endTime};
        exportToDesktop(this, m_context,
                        [&](const QString& path) { return HistoryExport::exportDeviceHistory(query, path); });
    });
}

} // namespace varnel

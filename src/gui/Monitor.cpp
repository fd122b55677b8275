#include "gui/Monitor.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <algorithm>

#include "common/Clock.h"
#include "common/VarnelError.h"
#include "display/DisplayFormat.h"
#include "gui/History.h"
#include "gui/MonitorCard.h"
#include "gui/PageContext.h"
#include "gui/PictureCache.h"
#include "log/ErrorLog.h"
#include "storage/SQLConn.h"

namespace varnel {

namespace {

const int kCaptionY[5] = {40, 70, 100, 130, 160};
const char* const kCaptions[5] = {"液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质重量"};
const int kArrowY[3] = {40, 100, 130};

// Cards within this many screens of the visible ones are built when idle;
// cards further than kReleaseScreens away give their labels back.
constexpr int kNearScreens = 1;
constexpr int kReleaseScreens = 3;

} // namespace

Monitor::Monitor(const PageContext& context, QWidget* container)
    : QObject(container), m_context(context), m_container(container), m_log(context.error_log()),
      m_metrics(MonitorMetrics::forDesktopWidth(context.desktop_width())), m_problems(context.error_log())
{
    m_buildTimer = new QTimer(this);
    m_buildTimer->setSingleShot(true);
    m_buildTimer->setInterval(0);
    connect(m_buildTimer, &QTimer::timeout, this, &Monitor::buildSome);
}

// The cards are children of the scroll content and go with it.
Monitor::~Monitor() = default;

MonitorCard* Monitor::card(const QString& productId) const
{
    auto it = m_cards.constFind(productId);
    return it == m_cards.constEnd() ? nullptr : it->card.data();
}

bool Monitor::isBuilt(const QString& productId) const
{
    const MonitorCard* c = card(productId);
    return c && c->isBuilt();
}

QStringList Monitor::cardIds() const
{
    return m_cards.keys();
}

void Monitor::prepareFace()
{
    auto face = std::make_shared<MonitorCardFace>();
    face->metrics = m_metrics;
    face->pictures = m_context.pictures();
    for (int i = 0; i < 5; ++i) {
        face->captions[i] = QString::fromUtf8(kCaptions[i]);
        face->captionY[i] = kCaptionY[i];
    }
    face->captionWidth = m_metrics.valueX - m_metrics.captionX - 4;
    face->arrowX = m_metrics.valueX + 60;
    for (int i = 0; i < 3; ++i)
        face->arrowY[i] = kArrowY[i];
    face->signalIcon = face->pictures->pixmap(QStringLiteral("signal.png"), QSize(16, 16));
    face->historyIcon = face->pictures->pixmap(QStringLiteral("history_on.png"));
    m_face = std::move(face);
}

void Monitor::initUI()
{
    try {
        auto* box = new QHBoxLayout(m_container);
        m_scroll = new QScrollArea(m_container);
        // Kept on the scroll area itself: a widget's own sheet outranks the
        // window's, so this takes the border off everything on the page.
        m_scroll->setStyleSheet(QStringLiteral("border:0px solid blue;"));
        m_content = new QWidget;
        m_grid = new QGridLayout(m_content);
        m_grid->setContentsMargins(20, 5, 0, 60);
        m_grid->setVerticalSpacing(MonitorMetrics::kRowSpacing);
        m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_scroll->setWidget(m_content);
        box->addWidget(m_scroll);
        prepareFace();
        // Scrolling moves the content, coming back to the page shows it
        // again, and a taller window shows more of it.
        m_viewport = m_scroll->viewport();
        m_content->installEventFilter(this);
        m_viewport->installEventFilter(this);

        const std::optional<RecordList> rows = SQLConn::monitor_device_list();
        if (!rows)
            throw VarnelError(QStringLiteral("monitor device list query failed"));
        // The rows a screen of this desktop can show are built at once, so
        // the first picture is complete; the next screen follows when idle.
        const int eagerRows = m_context.desktop_height() / MonitorMetrics::kRowPitch + 2;
        m_order.clear();
        m_index.clear();
        for (int j = 0; j < rows->size(); ++j) {
            const Record& record = rows->at(j);
            const QString pid = record.value(QStringLiteral("product_id")).toString();
            if (m_cards.contains(pid))
                continue;
            m_index.insert(pid, j);
            m_order.append(pid);
            try {
                Slot& s = addCard(pid);
                place(s, j);
                show(s, record);
                if (s.row < eagerRows)
                    s.card->build();
            } catch (const std::exception& e) {
                VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
            }
        }
        resizeContent();
        scheduleBuild();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

Monitor::Slot& Monitor::addCard(const QString& productId)
{
    auto* w = new MonitorCard(m_face, productId, m_content);
    Slot& s = m_cards[productId];
    s.card = w;
    connect(
        w, &MonitorCard::wanted, this,
        [this, productId] {
            if (MonitorCard* c = card(productId))
                c->build();
        },
        Qt::QueuedConnection);
    connect(w, &MonitorCard::historyRequested, this,
            [this](const QString& pid) { open_page(QStringLiteral("history"), pid); });
    return s;
}

void Monitor::show(Slot& s, const Record& record)
{
    const qint64 now = m_context.clock()->nowSeconds();
    if (record == s.record && !s.record.isEmpty()) {
        // Between two reports only the age of the others changes.
        judge(s, now);
        return;
    }
    s.record = record;
    s.card->setView(display::describeCard(record, now, &m_problems, m_linkDown));
}

void Monitor::judge(Slot& s, qint64 now)
{
    display::CardView view = s.card->view();
    display::judgeCard(view, s.record, now, m_linkDown);
    if (view != s.card->view())
        s.card->setView(view);
}

void Monitor::judgeOffline()
{
    const qint64 now = m_context.clock()->nowSeconds();
    for (Slot& s : m_cards) {
        if (s.card)
            judge(s, now);
    }
}

void Monitor::setLinkDown(bool down)
{
    if (down == m_linkDown)
        return;
    m_linkDown = down;
    judgeOffline();
}

void Monitor::place(Slot& s, int index)
{
    const int row = m_metrics.rowOf(index);
    const int column = m_metrics.columnOf(index);
    if (s.row == row && s.column == column)
        return;
    if (s.row >= 0)
        m_grid->removeWidget(s.card);
    m_grid->addWidget(s.card, row, column, 1, 6);
    s.row = row;
    s.column = column;
}

void Monitor::resizeContent()
{
    m_content->resize(m_metrics.contentSize(m_cards.size()));
}

bool Monitor::visibleRows(int* first, int* last) const
{
    if (!m_content || !m_viewport)
        return false;
    // The grid's top margin, then one row per pitch.
    const int top = -m_content->y() - 5;
    *first = std::max(0, top / MonitorMetrics::kRowPitch);
    *last = (top + m_viewport->height()) / MonitorMetrics::kRowPitch;
    return true;
}

bool Monitor::rowsAround(int screens, int* from, int* to) const
{
    int first = 0, last = 0;
    if (!visibleRows(&first, &last))
        return false;
    const int screen = last - first + 1;
    *from = first - screens * screen;
    *to = last + screens * screen;
    return true;
}

void Monitor::buildVisible()
{
    // Nothing needs building for a picture while the page is not on screen.
    if (!m_content || !m_content->isVisible())
        return;
    int first = 0, last = 0, keepFrom = 0, keepTo = 0;
    if (!visibleRows(&first, &last) || !rowsAround(kReleaseScreens, &keepFrom, &keepTo))
        return;
    for (Slot& s : m_cards) {
        if (!s.card)
            continue;
        // One spare row each side, so a scroll by a row shows no blank card.
        if (s.row >= first - 1 && s.row <= last + 1)
            s.card->build();
        else if (s.row < keepFrom || s.row > keepTo)
            s.card->release();
    }
    scheduleBuild();
}

void Monitor::buildSome()
{
    int from = 0, to = 0;
    if (!rowsAround(kNearScreens, &from, &to))
        return;
    // A few cards per turn of the event loop keep the window responsive.
    int budget = 8;
    for (const QString& pid : qAsConst(m_order)) {
        auto it = m_cards.find(pid);
        if (it == m_cards.end() || !it->card || it->card->isBuilt() || it->row < from || it->row > to)
            continue;
        if (budget-- == 0) {
            m_buildTimer->start();
            return;
        }
        it->card->build();
    }
}

void Monitor::scheduleBuild()
{
    int from = 0, to = 0;
    if (!rowsAround(kNearScreens, &from, &to))
        return;
    for (const Slot& s : qAsConst(m_cards)) {
        if (s.card && !s.card->isBuilt() && s.row >= from && s.row <= to) {
            m_buildTimer->start();
            return;
        }
    }
}

bool Monitor::eventFilter(QObject* watched, QEvent* event)
{
    // Only plain pointer comparisons here: events also arrive while the
    // scroll area is being destroyed.
    if (((event->type() == QEvent::Move || event->type() == QEvent::Show) && watched == m_content) ||
        (event->type() == QEvent::Resize && watched == m_viewport))
        buildVisible();
    return QObject::eventFilter(watched, event);
}

void Monitor::update_data()
{
    try {
        if (!m_grid)
            throw VarnelError(QStringLiteral("monitor page is not built"));
        const std::optional<RecordList> rows = SQLConn::monitor_device_list();
        if (!rows)
            throw VarnelError(QStringLiteral("monitor device list query failed"));

        QSet<QString> present;
        for (const Record& r : *rows)
            present.insert(r.value(QStringLiteral("product_id")).toString());
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (present.contains(it.key()) && it->card) {
                ++it;
                continue;
            }
            if (MonitorCard* c = it->card) {
                m_grid->removeWidget(c);
                c->hide();
                // Deferred: the card's own history button may be on the call stack.
                c->deleteLater();
            }
            it = m_cards.erase(it);
        }

        m_order.clear();
        m_index.clear();
        for (int k = 0; k < rows->size(); ++k) {
            const Record& r = rows->at(k);
            const QString pid = r.value(QStringLiteral("product_id")).toString();
            m_index.insert(pid, k);
            m_order.append(pid);
            try {
                auto it = m_cards.find(pid);
                if (it == m_cards.end()) {
                    addNewCard(r, k);
                    continue;
                }
                // Placed first, so a card whose update fails still keeps its own cell.
                place(*it, k);
                show(*it, r);
            } catch (const std::exception& e) {
                VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
            }
        }
        resizeContent();
        buildVisible();
        scheduleBuild();
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void Monitor::addNewCard(const Record& record, int index)
{
    Slot& s = addCard(record.value(QStringLiteral("product_id")).toString());
    place(s, index);
    s.card->show();
    show(s, record);
}

void Monitor::update_rows(const QStringList& productIds)
{
    try {
        if (!m_grid)
            throw VarnelError(QStringLiteral("monitor page is not built"));
        const std::optional<RecordList> rows = SQLConn::monitor_device_list(productIds);
        if (!rows)
            throw VarnelError(QStringLiteral("monitor device list query failed"));
        QSet<QString> read;
        const int cards = m_cards.size();
        for (const Record& r : *rows) {
            const QString pid = r.value(QStringLiteral("product_id")).toString();
            const auto at = m_index.constFind(pid);
            if (at == m_index.constEnd()) {
                update_data();
                return;
            }
            read.insert(pid);
            try {
                auto it = m_cards.find(pid);
                if (it == m_cards.end())
                    addNewCard(r, *at);
                else
                    show(*it, r);
            } catch (const std::exception& e) {
                VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
            }
        }
        for (const QString& pid : productIds) {
            if (!read.contains(pid) && m_index.contains(pid)) {
                update_data();
                return;
            }
        }
        if (m_cards.size() != cards) {
            resizeContent();
            buildVisible();
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_log, QString::fromUtf8(e.what()));
    }
}

void Monitor::open_page(const QString& name, const QString& productId)
{
    if (name == QLatin1String("history"))
        History::open(m_context, productId, m_container ? m_container->window() : nullptr);
}

} // namespace varnel

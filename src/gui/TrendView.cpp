#include "gui/TrendView.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QHideEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <memory>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include <qwt_date.h>
#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

#include "gui/DesktopExport.h"
#include "gui/HistoryControls.h"
#include "gui/PageContext.h"
#include "log/ErrorLog.h"
#include "trend/TrendWindow.h"

namespace varnel {

using namespace trend;

namespace {

constexpr double kMinSpanMs = 60 * 1000.0;
constexpr double kWheelStep = 0.8;  // span factor per wheel notch
constexpr double kHoverRadius = 10; // pixels from a drawn point
const QColor kAlarmRed(255, 0, 0);
const QColor kThresholdColor(230, 120, 0);

struct QuantityLook {
    const char* title; // the table's header for the quantity
    QColor color;
    int decimals; // of the threshold labels, as the thresholds are set
};
const QuantityLook kLook[kQuantities] = {
    {"液位 %", QColor(0x1d, 0xaa, 0xc8), 0},
    {"压力 MPa", QColor(0x3a, 0x7d, 0x22), 2},
    {"温度 ℃", QColor(0x8e, 0x44, 0xad), 1},
};

// A line that breaks at every NaN value, with a dot for a reading standing
// alone between two gaps (a line of one point would draw nothing).
class GapCurve : public QwtPlotCurve {
public:
    using QwtPlotCurve::QwtPlotCurve;

    void drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                    int from, int to) const override
    {
        const int n = static_cast<int>(dataSize());
        if (to < 0 || to >= n)
            to = n - 1;
        int i = std::max(0, from);
        while (i <= to) {
            while (i <= to && std::isnan(sample(i).y()))
                ++i;
            if (i > to)
                break;
            int j = i;
            while (j < to && !std::isnan(sample(j + 1).y()))
                ++j;
            if (j == i) {
                const QPointF p(xMap.transform(sample(i).x()), yMap.transform(sample(i).y()));
                painter->save();
                painter->setPen(pen());
                painter->setBrush(pen().color());
                painter->drawEllipse(p, 1.5, 1.5);
                painter->restore();
            } else {
                QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, i, j);
            }
            i = j + 1;
        }
    }
};

QwtDateScaleDraw* localTimeScaleDraw()
{
    auto* draw = new QwtDateScaleDraw(Qt::LocalTime);
    draw->setDateFormat(QwtDate::Millisecond, QStringLiteral("hh:mm:ss"));
    draw->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
    draw->setDateFormat(QwtDate::Minute, QStringLiteral("MM-dd hh:mm"));
    draw->setDateFormat(QwtDate::Hour, QStringLiteral("MM-dd hh:mm"));
    draw->setDateFormat(QwtDate::Day, QStringLiteral("yyyy-MM-dd"));
    draw->setDateFormat(QwtDate::Week, QStringLiteral("yyyy-MM-dd"));
    draw->setDateFormat(QwtDate::Month, QStringLiteral("yyyy-MM"));
    draw->setDateFormat(QwtDate::Year, QStringLiteral("yyyy"));
    return draw;
}

QString thresholdText(const char* side, double value, int decimals)
{
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(side), QString::number(value, 'f', decimals));
}

} // namespace

TrendView::TrendView(const PageContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);

    auto* bar = new QHBoxLayout;
    auto* hint = new QLabel(QStringLiteral("滚轮缩放 · 拖动平移 · 双击复原"), this);
    hint->setStyleSheet(QStringLiteral("color:#888;border:none;"));
    bar->addWidget(hint);
    bar->addStretch(1);
    m_exportButton = history_controls::actionButton(QStringLiteral("导出图片"), this);
    connect(m_exportButton, &QPushButton::clicked, this, &TrendView::export_image);
    bar->addWidget(m_exportButton);
    box->addLayout(bar);

    m_chartArea = new QWidget(this);
    m_chartArea->setObjectName(QStringLiteral("trend_charts"));
    m_chartArea->setStyleSheet(QStringLiteral("#trend_charts{background:white;}"));
    auto* charts = new QVBoxLayout(m_chartArea);
    charts->setContentsMargins(0, 0, 0, 0);
    charts->setSpacing(0);
    box->addWidget(m_chartArea, 1);
    for (int q = 0; q < kQuantities; ++q) {
        buildChart(q);
        // The bottom chart also carries the time labels.
        charts->addWidget(m_charts[q].plot, q == kQuantities - 1 ? 12 : 10);
    }

    m_hoverLabel = new QLabel(this);
    m_hoverLabel->setStyleSheet(
        QStringLiteral("background:#fffff0;border:1px solid #aaa;color:black;padding:4px;font-size:13px;"));
    m_hoverLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hoverLabel->hide();

    setHistory(TrendHistory{});
}

TrendView::~TrendView() = default;

void TrendView::hideEvent(QHideEvent* event)
{
    // Shown again, the view reads its range anew: the records need not wait in memory.
    if (!event->spontaneous() && m_history.size() > 0)
        setHistory(TrendHistory{});
    QWidget::hideEvent(event);
}

QSize TrendView::sizeHint() const
{
    // Like the table it stands in for: it takes the room the grid gives it.
    return QSize(400, 300);
}

void TrendView::buildChart(int q)
{
    Chart& c = m_charts[q];
    c.plot = new QwtPlot(m_chartArea);
    c.plot->setCanvasBackground(Qt::white);
    c.plot->setAxisTitle(QwtPlot::yLeft, QString::fromUtf8(kLook[q].title));
    c.plot->setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    c.plot->setAxisScaleDraw(QwtPlot::xBottom, localTimeScaleDraw());
    c.plot->enableAxis(QwtPlot::xBottom, q == kQuantities - 1);
    c.plot->plotLayout()->setAlignCanvasToScales(true);
    // Room for the last time label, the same on all three so the canvases line up.
    c.plot->setContentsMargins(0, 4, 40, 0);
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(c.plot->canvas())) {
        canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
        canvas->setLineWidth(1);
    }
    // The window's table area decides the height; the charts share what it gives.
    c.plot->setMinimumSize(200, 60);
    c.plot->canvas()->setMouseTracking(true);
    c.plot->canvas()->setCursor(Qt::CrossCursor);
    c.plot->canvas()->installEventFilter(this);

    auto* grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(225, 225, 225), 1, Qt::SolidLine);
    grid->attach(c.plot);

    c.low = new QwtPlotMarker;
    c.high = new QwtPlotMarker;
    for (QwtPlotMarker* m : {c.low, c.high}) {
        m->setLineStyle(QwtPlotMarker::HLine);
        m->setLinePen(kThresholdColor, 1, Qt::DashLine);
        // Labels on the side of the line that faces the data, so they stay inside the canvas.
        m->setLabelAlignment(Qt::AlignRight | (m == c.high ? Qt::AlignBottom : Qt::AlignTop));
        m->setVisible(false);
        m->attach(c.plot);
    }

    c.line = new GapCurve;
    c.line->setPen(kLook[q].color, 1.5);
    c.line->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    c.line->attach(c.plot);

    c.alarms = new QwtPlotCurve;
    c.alarms->setStyle(QwtPlotCurve::NoCurve);
    c.alarms->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(kAlarmRed), QPen(kAlarmRed), QSize(6, 6)));
    c.alarms->attach(c.plot);

    c.cursor = new QwtPlotMarker;
    c.cursor->setLineStyle(QwtPlotMarker::VLine);
    c.cursor->setLinePen(QColor(120, 120, 120), 1, Qt::DotLine);
    c.cursor->setVisible(false);
    c.cursor->attach(c.plot);

    c.empty = new QwtPlotTextLabel;
    QwtText text(QStringLiteral("无数据"));
    text.setColor(QColor(150, 150, 150));
    c.empty->setText(text);
    c.empty->attach(c.plot);
}

QList<QwtPlotMarker*> TrendView::thresholdLines(int quantity) const
{
    QList<QwtPlotMarker*> lines;
    for (QwtPlotMarker* m : {m_charts[quantity].low, m_charts[quantity].high})
        if (m->isVisible())
            lines << m;
    return lines;
}

bool TrendView::load(const QString& productId, const QString& start, const QString& end)
{
    std::optional<TrendHistory> history = TrendHistory::load(productId, start, end);
    if (!history) {
        VARNEL_ERRLOG(m_context.error_log(), QStringLiteral("trend query failed for %1").arg(productId));
        setHistory(TrendHistory{});
        return false;
    }
    setHistory(std::move(*history));
    return true;
}

void TrendView::setHistory(TrendHistory history)
{
    // A year of records takes longer to free than to draw: the range shown
    // before goes once the new one is on screen.
    auto previous = std::make_shared<TrendHistory>(std::move(m_history));
    QTimer::singleShot(0, this, [previous] {});
    m_history = std::move(history);
    m_rangeFrom = m_history.start * 1000.0;
    m_rangeTo = m_history.end * 1000.0;
    if (m_history.size() > 0) {
        // Reports outside the stated range (a clock set back) still belong on the axis.
        m_rangeFrom = std::min(m_rangeFrom, m_history.series[Level].t.first());
        m_rangeTo = std::max(m_rangeTo, m_history.series[Level].t.last());
    }
    if (!(m_rangeTo > m_rangeFrom))
        m_rangeTo = m_rangeFrom + 3600 * 1000.0;
    for (int q = 0; q < kQuantities; ++q) {
        Chart& c = m_charts[q];
        const Thresholds& t = m_history.thresholds[q];
        c.low->setVisible(t.low.has_value());
        c.high->setVisible(t.high.has_value());
        if (t.low) {
            c.low->setYValue(*t.low);
            c.low->setLabel(QwtText(thresholdText("下限", *t.low, kLook[q].decimals)));
        }
        if (t.high) {
            c.high->setYValue(*t.high);
            c.high->setLabel(QwtText(thresholdText("上限", *t.high, kLook[q].decimals)));
        }
        bool any = false;
        for (double v : m_history.series[q].v)
            if (!std::isnan(v)) {
                any = true;
                break;
            }
        c.empty->setVisible(!any);
    }
    hideHover();
    setValueScales();
    showData();
}

void TrendView::showData()
{
    // The pickers' range may be a month around a few hours of reports: the
    // axis opens on the reports, and zooming out still reaches the range.
    const TimeWindow w = fitToTimes(m_history.series[Level].t, {m_rangeFrom, m_rangeTo}, kMinSpanMs);
    m_from = w.from;
    m_to = w.to;
    refresh();
}

void TrendView::setValueScales()
{
    for (int q = 0; q < kQuantities; ++q) {
        double lo = INFINITY, hi = -INFINITY;
        for (double v : m_history.series[q].v)
            if (!std::isnan(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // The thresholds are always in view, so a reading's distance to them shows.
        const Thresholds& t = m_history.thresholds[q];
        for (const std::optional<double>& limit : {t.low, t.high})
            if (limit) {
                lo = std::min(lo, *limit);
                hi = std::max(hi, *limit);
            }
        if (!std::isfinite(lo)) {
            lo = 0;
            hi = 1;
        }
        const double pad = hi > lo ? (hi - lo) * 0.05 : std::max(1.0, std::abs(hi) * 0.05);
        m_charts[q].plot->setAxisScale(QwtPlot::yLeft, lo - pad, hi + pad);
    }
    alignValueAxes();
}

void TrendView::alignValueAxes()
{
    // The value axes take the width of the widest, so the three canvases share one time line.
    double extent = 0;
    for (Chart& c : m_charts) {
        c.plot->updateAxes();
        c.plot->axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(0);
        extent = std::max(extent,
                          c.plot->axisScaleDraw(QwtPlot::yLeft)->extent(c.plot->axisWidget(QwtPlot::yLeft)->font()));
    }
    for (Chart& c : m_charts) {
        c.plot->axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(extent);
        c.plot->updateLayout();
    }
}

int TrendView::canvasWidth() const
{
    return std::max(1, m_charts[0].plot->canvas()->contentsRect().width());
}

double TrendView::timeAt(int quantity, int x) const
{
    return m_charts[quantity].plot->canvasMap(QwtPlot::xBottom).invTransform(x);
}

void TrendView::setVisibleRange(double from, double to)
{
    const double full = m_rangeTo - m_rangeFrom;
    double span = std::min(std::max(to - from, std::min(kMinSpanMs, full)), full);
    const double center = (from + to) / 2;
    from = center - span / 2;
    if (from < m_rangeFrom)
        from = m_rangeFrom;
    if (from + span > m_rangeTo)
        from = m_rangeTo - span;
    m_from = from;
    m_to = from + span;
    refresh();
}

void TrendView::zoom(double factor, double centerMs)
{
    if (!(factor > 0))
        return;
    // The time under the mouse stays where it is, also once the span stops at a minute.
    const TimeWindow w = zoomAround({m_from, m_to}, factor, centerMs, {m_rangeFrom, m_rangeTo}, kMinSpanMs);
    m_from = w.from;
    m_to = w.to;
    refresh();
}

void TrendView::pan(double deltaMs)
{
    const double span = m_to - m_from;
    double from = std::clamp(m_from + deltaMs, m_rangeFrom, m_rangeTo - span);
    m_from = from;
    m_to = from + span;
    refresh();
}

void TrendView::resetRange()
{
    showData();
}

void TrendView::refresh()
{
    const int columns = canvasWidth();
    for (int q = 0; q < kQuantities; ++q) {
        Chart& c = m_charts[q];
        const Series line = reduceToColumns(m_history.series[q], m_from, m_to, columns);
        c.line->setSamples(line.t, line.v);
        const Series marks = reduceToColumns(m_history.alarms[q], m_from, m_to, columns);
        c.alarms->setSamples(marks.t, marks.v);
        c.plot->setAxisScale(QwtPlot::xBottom, m_from, m_to);
        c.plot->replot();
    }
}

QString TrendView::hoverText(double timeMs) const
{
    const int i = m_history.nearest(timeMs);
    if (i < 0)
        return {};
    // readingTexts' order: the five readings, then the report time.
    static const QString captions[5] = {
        QStringLiteral("液位 %: "), QStringLiteral("液位高度 cm: "), QStringLiteral("压力 MPa: "),
        QStringLiteral("温度 ℃: "), QStringLiteral("介质质量 kg: "),
    };
    const QStringList texts = history_controls::readingTexts(m_context, m_history.row(i));
    QStringList lines{texts.at(5)};
    for (int k = 0; k < 5; ++k)
        lines << captions[k] + texts.at(k);
    return lines.join(QLatin1Char('\n'));
}

int TrendView::reportNear(int quantity, const QPoint& canvasPos) const
{
    const QwtPlot* plot = m_charts[quantity].plot;
    const QwtScaleMap x = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = plot->canvasMap(QwtPlot::yLeft);
    return pointNear(m_history.series[quantity], {x.s1(), x.s2(), x.p1(), x.p2()}, {y.s1(), y.s2(), y.p1(), y.p2()},
                     QPointF(canvasPos), kHoverRadius);
}

void TrendView::showHover(int quantity, const QPoint& canvasPos)
{
    // Only a report drawn near the mouse: weeks away is not "this one".
    const int i = reportNear(quantity, canvasPos);
    if (i < 0) {
        hideHover();
        return;
    }
    const double t = m_history.series[Level].t[i];
    m_hoverLabel->setText(hoverText(t));
    m_hoverLabel->adjustSize();
    QWidget* canvas = m_charts[quantity].plot->canvas();
    QPoint at = canvas->mapTo(this, canvasPos) + QPoint(16, 16);
    if (at.x() + m_hoverLabel->width() > width())
        at.rx() -= m_hoverLabel->width() + 32;
    if (at.y() + m_hoverLabel->height() > height())
        at.ry() = height() - m_hoverLabel->height();
    m_hoverLabel->move(std::max(0, at.x()), std::max(0, at.y()));
    m_hoverLabel->show();
    m_hoverLabel->raise();
    for (Chart& c : m_charts) {
        c.cursor->setXValue(t);
        c.cursor->setVisible(true);
        c.plot->replot();
    }
}

void TrendView::hideHover()
{
    m_hoverLabel->hide();
    for (Chart& c : m_charts) {
        if (c.cursor->isVisible()) {
            c.cursor->setVisible(false);
            c.plot->replot();
        }
    }
}

bool TrendView::eventFilter(QObject* watched, QEvent* event)
{
    int q = -1;
    for (int i = 0; i < kQuantities; ++i)
        if (watched == m_charts[i].plot->canvas())
            q = i;
    if (q < 0)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        const int delta = e->angleDelta().y();
        if (delta != 0)
            zoom(std::pow(kWheelStep, delta / 120.0), timeAt(q, static_cast<int>(e->position().x())));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            m_dragging = true;
            m_dragX = e->pos().x();
            m_dragFrom = m_from;
            m_dragTo = m_to;
            m_charts[q].plot->canvas()->setCursor(Qt::ClosedHandCursor);
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (m_dragging && (e->buttons() & Qt::LeftButton)) {
            const double perPixel = (m_dragTo - m_dragFrom) / canvasWidth();
            m_from = m_dragFrom;
            m_to = m_dragTo;
            pan(-(e->pos().x() - m_dragX) * perPixel);
        }
        showHover(q, e->pos());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            m_charts[q].plot->canvas()->setCursor(Qt::CrossCursor);
        }
        return true;
    case QEvent::MouseButtonDblClick:
        m_dragging = false;
        resetRange();
        return true;
    case QEvent::Leave:
        hideHover();
        return false;
    case QEvent::Resize:
        // The reduction follows the canvas width.
        if (q == 0)
            refresh();
        return false;
    default:
        return false;
    }
}

ExportOutcome TrendView::writeImage(const QString& filePath)
{
    ExportOutcome out;
    const QFileInfo info(filePath);
    const QString name = info.completeBaseName() + QStringLiteral(".png");
    const QString path = QDir(info.absolutePath()).filePath(name);
    hideHover();
    const QImage image = titledPicture();
    // Written whole or not at all: a failed save leaves no half file under the name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        out.error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return out;
    }
    out.ok = true;
    out.path = path;
    out.fileName = name;
    out.records = m_history.size();
    return out;
}

void TrendView::setInstrumentName(const QString& name)
{
    m_instrumentName = name;
}

QString TrendView::pictureTitle() const
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QString name = m_instrumentName.isEmpty() ? QStringLiteral("-") : m_instrumentName;
    return QStringLiteral("%1  ID: %2  %3 — %4")
        .arg(name, m_history.productId, QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(m_from)).toString(format),
             QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(m_to)).toString(format));
}

QImage TrendView::titledPicture() const
{
    const QImage charts = m_chartArea->grab().toImage();
    QFont font = this->font();
    font.setPixelSize(16);
    font.setBold(true);
    const int band = QFontMetrics(font).height() + 16; // logical pixels, as the painter counts
    const qreal ratio = charts.devicePixelRatio();
    QImage image(charts.width(), charts.height() + qRound(band * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0x33, 0x33, 0x33));
    const QSize size = charts.size() / ratio;
    painter.drawText(QRect(12, 0, size.width() - 24, band), Qt::AlignVCenter | Qt::AlignLeft, pictureTitle());
    painter.drawImage(QPoint(0, band), charts);
    return image;
}

void TrendView::export_image()
{
    try {
        exportToDesktop(this, m_context, [this](const QString& path) { return writeImage(path); });
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(m_context.error_log(), QString::fromUtf8(e.what()));
    }
}

} // namespace varnel

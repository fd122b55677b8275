// The trend view of the device history window, fed from crafted histories:
// gaps where the table shows "-", red alarm marks, dashed thresholds parsed
// from their texts, hover texts as the table writes them, wheel zoom, drag,
// double-click, the picture export; and the "曲线" / "表格" switch in the
// window, which leaves the window otherwise as it was.
#include <QtTest>

#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>

#include "BoxAnswers.h"
#include "GuiFixture.h"
#include "HistoryRows.h"
#include "gui/History.h"
#include "gui/Main.h"
#include "gui/Page_Obj.h"
#include "gui/TrendView.h"
#include "storage/StorageClock.h"
#include "support/TimeText.h"

using namespace varnel;
using varnel::test::BoxAnswers;
using varnel::test::GuiFixture;
using namespace varnel::trend;

namespace {

const QString& kFormat = test::kTimeFormat;
const QString kPid = QStringLiteral("2010001");

QVariantMap report(qint64 t, const QVariantMap& changes = {})
{
    // clang-format off
    QVariantMap r{{"product_id", kPid},    {"percent", 50.0},      {"percent_status", 0},
                  {"quality", 935.8},      {"quality_status", 0},  {"pressure", 0.8},
                  {"pressure_status", 0},  {"temperature", -150.0}, {"temperature_status", 0},
                  {"liquid_height", 120},  {"send_time", test::localTime(t)}};
    // clang-format on
    for (auto it = changes.begin(); it != changes.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

// A device history result of the given reports (oldest first) over [start, end].
TrendHistory crafted(qint64 start, qint64 end, const QList<QVariantMap>& oldestFirst, const Record& instrument = {})
{
    QVariantList newestFirst;
    for (const QVariantMap& r : oldestFirst)
        newestFirst.prepend(r);
    return TrendHistory::fromQuery(kPid, Record{{"start_time", start}, {"end_time", end}, {"device_list", newestFirst}},
                                   instrument);
}

QVector<double> ys(const QwtPlotCurve* c)
{
    QVector<double> v;
    for (size_t i = 0; i < c->dataSize(); ++i)
        v << c->sample(static_cast<int>(i)).y();
    return v;
}

int gapCount(const QwtPlotCurve* c)
{
    int n = 0;
    for (double v : ys(c))
        n += std::isnan(v) ? 1 : 0;
    return n;
}

void sendWheel(QWidget* canvas, const QPoint& at, int delta)
{
    QWheelEvent e(QPointF(at), QPointF(canvas->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &e);
}

void sendMouse(QWidget* canvas, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(canvas->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
}

struct Station : test::HistoryStation {
    explicit Station(const QSize& desktop = QSize(1366, 768)) : HistoryStation({kPid}, desktop) {}
};

} // namespace

class TrendViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::useTemporaryHome(m_home); }
    void gapsAlarmsAndThresholds();
    void noThresholdsNoLines();
    void hoverWritesLikeTheTable();
    void aYearIsThinnedToTheWidthKeepingSpikes();
    void wheelDragAndDoubleClick();
    void hoursInAMonthOpenOnTheHoursAndZoomStaysOnThem();
    void pictureExport();
    void switchInTheHistoryWindow();
    void searchWhileTheTrendIsShown();

private:
    QTemporaryDir m_home;
};

void TrendViewTest::gapsAlarmsAndThresholds()
{
    Station s;
    TrendView view(s.main->context());
    view.resize(1200, 600);
    const qint64 t0 = s.now - 7200;
    view.setHistory(crafted(
        t0, s.now,
        {report(t0), report(t0 + 600, {{"percent_status", 116}, {"pressure_status", 120}}), // fault codes
         report(t0 + 1200, {{"percent", -32768.0}, {"temperature", QVariant()}}),           // missing
         report(t0 + 1800, {{"percent", 95.5},
                            {"percent_status", 2},
                            {"pressure", 1.7},
                            {"pressure_status", 2},
                            {"temperature", -90.0},
                            {"temperature_status", 1}}),
         report(t0 + 2400)},
        Record{{"liquid_alarm", "10,90"}, {"pressure_alarm", "0.00,1.60"}, {"temperature_alarm", "-196,-100"}}));

    // Five reports: level gaps at two, pressure at one, temperature at one; never a zero in their place.
    QCOMPARE(gapCount(view.curve(Level)), 2);
    QCOMPARE(gapCount(view.curve(Pressure)), 1);
    QCOMPARE(gapCount(view.curve(Temperature)), 1);
    QVERIFY(!ys(view.curve(Level)).contains(0.0));
    QVERIFY(!ys(view.curve(Level)).contains(-32768.0));
    const QVector<double> level = ys(view.curve(Level));
    QCOMPARE(level.size(), 5);
    QCOMPARE(level[0], 50.0);
    QVERIFY(std::isnan(level[1]) && std::isnan(level[2]));
    QCOMPARE(level[3], 95.5);
    QCOMPARE(level[4], 50.0);

    // Red marks at the readings in alarm.
    for (int q : {Level, Pressure, Temperature})
        QCOMPARE(int(view.alarmMarks(q)->dataSize()), 1);
    QCOMPARE(view.alarmMarks(Pressure)->sample(0).y(), 1.7);
    QCOMPARE(view.alarmMarks(Level)->sample(0).x(), (t0 + 1800) * 1000.0);

    // Dashed lines where the thresholds would raise an alarm (a pressure low of 0 never does).
    const QList<QwtPlotMarker*> levelLines = view.thresholdLines(Level);
    QCOMPARE(levelLines.size(), 2);
    QList<double> at;
    for (QwtPlotMarker* m : levelLines) {
        QCOMPARE(m->linePen().style(), Qt::DashLine);
        at << m->yValue();
    }
    std::sort(at.begin(), at.end());
    QCOMPARE(at, (QList<double>{10, 90}));
    QCOMPARE(view.thresholdLines(Pressure).size(), 1);
    QCOMPARE(view.thresholdLines(Pressure).first()->yValue(), 1.6);
    QCOMPARE(view.thresholdLines(Temperature).size(), 2);
    // Both limits in view.
    const QwtInterval levelAxis = view.chart(Level)->axisInterval(QwtPlot::yLeft);
    QVERIFY(levelAxis.minValue() <= 10 && levelAxis.maxValue() >= 95.5);

    // The axis opens on the reports (the first at the range's start, the last
    // with a margin), in local time, shared by the three charts.
    QCOMPARE(view.visibleFrom(), t0 * 1000.0);
    QCOMPARE(view.visibleTo(), (t0 + 2400 + 72) * 1000.0);
    for (int q : {Level, Pressure, Temperature})
        QCOMPARE(view.chart(q)->axisInterval(QwtPlot::xBottom).maxValue(), view.visibleTo());
    QVERIFY(!view.chart(Level)->axisEnabled(QwtPlot::xBottom));
    QVERIFY(view.chart(Temperature)->axisEnabled(QwtPlot::xBottom));
}

void TrendViewTest::noThresholdsNoLines()
{
    Station s;
    TrendView view(s.main->context());
    view.setHistory(
        crafted(s.now - 600, s.now, {report(s.now - 300)},
                Record{{"liquid_alarm", "90,10"}, {"pressure_alarm", QVariant()}, {"temperature_alarm", "x"}}));
    for (int q : {Level, Pressure, Temperature})
        QVERIFY(view.thresholdLines(q).isEmpty());
    // An empty range: empty charts, no failure.
    view.setHistory(crafted(s.now - 600, s.now, {}));
    QCOMPARE(int(view.curve(Level)->dataSize()), 0);
    QVERIFY(view.hoverText(s.now * 1000.0).isEmpty());
}

void TrendViewTest::hoverWritesLikeTheTable()
{
    Station s;
    TrendView view(s.main->context());
    view.resize(1000, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const qint64 t0 = s.now - 3600;
    view.setHistory(crafted(t0, s.now,
                            {report(t0 + 600, {{"percent", 62.5},
                                               {"pressure", 1.72},
                                               {"pressure_status", 2},
                                               {"temperature", 25.0},
                                               {"temperature_status", 132},
                                               {"quality", 14062.5},
                                               {"liquid_height", 188}}),
                             report(t0 + 3000, {{"percent_status", 116}})}));
    const QString first = view.hoverText((t0 + 700) * 1000.0);
    QCOMPARE(first, QStringList({test::localTime(t0 + 600), "液位 %: 62.50", "液位高度 cm: 188", "压力 MPa: 1.72",
                                 "温度 ℃: -", "介质质量 kg: 14.1 t"})
                        .join('\n'));
    QVERIFY(view.hoverText((t0 + 2900) * 1000.0).contains("液位 %: -"));

    // Moving near a drawn point shows its report beside the mouse; anywhere
    // else (above the line, between reports, where a reading is a gap) nothing.
    const auto pixel = [&view](int q, qint64 t, double v) {
        return QPoint(static_cast<int>(view.chart(q)->canvasMap(QwtPlot::xBottom).transform(t * 1000.0)),
                      static_cast<int>(view.chart(q)->canvasMap(QwtPlot::yLeft).transform(v)));
    };
    struct Case {
        const char* what;
        int quantity;
        QPoint at;
        bool shown;
    } cases[] = {
        {"beside the point", Pressure, pixel(Pressure, t0 + 600, 1.72) + QPoint(4, 5), true},
        {"25 px above it", Pressure, pixel(Pressure, t0 + 600, 1.72) + QPoint(0, -25), false},
        {"halfway to the next report", Pressure, pixel(Pressure, t0 + 1800, 1.26), false},
        {"a gap: the temperature was not read", Temperature, pixel(Temperature, t0 + 600, -150.0), false},
        {"the next report's level", Level, pixel(Level, t0 + 3000, 50.0), false}, // a fault code: not drawn
    };
    for (const Case& c : cases) {
        QWidget* canvas = view.chart(c.quantity)->canvas();
        sendMouse(canvas, QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        QVERIFY2(view.hoverLabel()->isVisible() == c.shown, c.what);
        if (c.shown)
            QCOMPARE(view.hoverLabel()->text(), first);
    }
    QWidget* canvas = view.chart(Pressure)->canvas();
    sendMouse(canvas, QEvent::MouseMove, pixel(Pressure, t0 + 600, 1.72), Qt::NoButton, Qt::NoButton);
    QVERIFY(view.hoverLabel()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    QVERIFY(!view.hoverLabel()->isVisible());
}

void TrendViewTest::aYearIsThinnedToTheWidthKeepingSpikes()
{
    Station s;
    TrendView view(s.main->context());
    view.resize(1366, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const qint64 start = s.now - 52560LL * 600;
    QList<QVariantMap> rows;
    for (int i = 0; i < 52560; ++i) {
        QVariantMap changes{{"pressure", 0.8 + (i % 10) * 0.001}};
        if (i == 40000)
            changes.insert("pressure", 3.3); // one report's spike
        if (i >= 20000 && i < 20006)
            changes.insert("pressure_status", 120); // an hour without a pressure reading
        rows << report(start + 600LL * i, changes);
    }
    view.setHistory(crafted(start, s.now, rows));
    const int width = view.chart(Pressure)->canvas()->contentsRect().width();
    const QVector<double> shown = ys(view.curve(Pressure));
    QVERIFY2(shown.size() <= 4 * width + 3, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.contains(3.3));
    QCOMPARE(gapCount(view.curve(Pressure)), 1);

    // Zoomed into a day, every report of it is drawn.
    view.setVisibleRange((start + 600.0 * 30000) * 1000, (start + 600.0 * 30144) * 1000);
    QCOMPARE(int(view.curve(Pressure)->dataSize()), 145 + 2);
}

void TrendViewTest::wheelDragAndDoubleClick()
{
    Station s;
    TrendView view(s.main->context());
    view.resize(1000, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const qint64 start = s.now - 10 * 86400;
    QList<QVariantMap> rows;
    for (qint64 t = start; t <= s.now; t += 600)
        rows << report(t);
    view.setHistory(crafted(start, s.now, rows));
    const double full = view.visibleTo() - view.visibleFrom();
    QwtPlot* plot = view.chart(Level);
    QWidget* canvas = plot->canvas();
    const int midX = canvas->width() / 2;
    const double underMouse = plot->canvasMap(QwtPlot::xBottom).invTransform(midX / 2);

    // The wheel zooms in around the mouse: the time under it stays put.
    sendWheel(canvas, QPoint(midX / 2, 30), 120 * 3);
    const double span = view.visibleTo() - view.visibleFrom();
    QVERIFY(span < full * 0.6);
    QVERIFY(std::abs(plot->canvasMap(QwtPlot::xBottom).invTransform(midX / 2) - underMouse) < span / 100);
    // All three charts share the axis.
    QCOMPARE(view.chart(Temperature)->axisInterval(QwtPlot::xBottom).minValue(), view.visibleFrom());

    // Dragging to the right shows earlier times, by the dragged share of the span.
    const double before = view.visibleFrom();
    sendMouse(canvas, QEvent::MouseButtonPress, QPoint(midX, 30), Qt::LeftButton, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseMove, QPoint(midX + canvas->width() / 10, 30), Qt::NoButton, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, QPoint(midX + canvas->width() / 10, 30), Qt::LeftButton,
              Qt::NoButton);
    QVERIFY(view.visibleFrom() < before);
    QVERIFY(std::abs((before - view.visibleFrom()) - span / 10) < span / 50);
    QCOMPARE(view.visibleTo() - view.visibleFrom(), span);

    // Never past the range, however far: the span stays.
    view.pan(-1e12);
    QCOMPARE(view.visibleFrom(), start * 1000.0);
    QCOMPARE(view.visibleTo() - view.visibleFrom(), span);
    // Zooming out stops at the whole range; zooming in stops at a minute.
    view.zoom(100, view.visibleFrom());
    QCOMPARE(view.visibleTo() - view.visibleFrom(), full);
    view.zoom(1e-9, view.visibleFrom());
    QCOMPARE(view.visibleTo() - view.visibleFrom(), 60000.0);

    // A double-click shows the whole range again.
    sendMouse(canvas, QEvent::MouseButtonDblClick, QPoint(midX, 30), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(view.visibleFrom(), start * 1000.0);
    QCOMPARE(view.visibleTo(), s.now * 1000.0);
}

// A few hours of reports at the end of a month's range: the axis opens on the
// hours (not a sliver at the right), and 42 wheel notches in at one report and
// out again keep that report under the mouse and the data on screen.
void TrendViewTest::hoursInAMonthOpenOnTheHoursAndZoomStaysOnThem()
{
    Station s;
    TrendView view(s.main->context());
    view.resize(1366, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const qint64 start = s.now - 30 * 86400;
    QList<QVariantMap> rows;
    for (qint64 t = s.now - 5 * 3600; t <= s.now - 3600; t += 600)
        rows << report(t, {{"percent", 40.0 + (t / 600) % 7}});
    view.setHistory(crafted(start, s.now, rows));
    QwtPlot* plot = view.chart(Level);
    QWidget* canvas = plot->canvas();
    const auto x = [plot](double ms) { return plot->canvasMap(QwtPlot::xBottom).transform(ms); };
    // The reports span nearly the whole canvas width.
    QVERIFY(x((s.now - 3600) * 1000.0) - x((s.now - 5 * 3600) * 1000.0) > canvas->width() * 0.9);
    QVERIFY(view.visibleTo() - view.visibleFrom() < 5 * 3600e3);

    // A report off the middle: the mouse's share of the window must hold.
    const double report = (s.now - 5 * 3600 + 1200) * 1000.0;
    const QPoint mouse(static_cast<int>(x(report)), canvas->height() / 2);
    const double held = plot->canvasMap(QwtPlot::xBottom).invTransform(mouse.x());
    for (int step = 0; step < 84; ++step) {
        sendWheel(canvas, mouse, step < 42 ? 120 : -120);
        const double under = plot->canvasMap(QwtPlot::xBottom).invTransform(mouse.x());
        const double pixel = (view.visibleTo() - view.visibleFrom()) / canvas->width();
        // Until the window reaches an end of the range (only there may it move).
        if (view.visibleFrom() > start * 1000.0 && view.visibleTo() < s.now * 1000.0) {
            QVERIFY2(std::abs(under - held) <= pixel, qPrintable(QString("step %1").arg(step)));
        }
        QVERIFY(view.visibleFrom() <= report && report <= view.visibleTo());
    }
    for (int step = 0; step < 20; ++step)
        sendWheel(canvas, mouse, -120);
    QCOMPARE(view.visibleTo() - view.visibleFrom(), 30 * 86400e3); // out to the whole range at most

    // A double-click shows the reports again, as on opening.
    sendMouse(canvas, QEvent::MouseButtonDblClick, mouse, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(view.visibleTo() - view.visibleFrom() < 5 * 3600e3);
}

void TrendViewTest::pictureExport()
{
    Station s;
    TrendView view(s.main->context());
    view.resize(1000, 600);
    view.setHistory(crafted(s.now - 3600, s.now, {report(s.now - 1800), report(s.now - 600)}));
    QCOMPARE(view.exportButton()->text(), QStringLiteral("导出图片"));

    // The picture of the charts under a title naming the tank and the time
    // shown, under the timestamp name with its own suffix.
    view.setInstrumentName(QStringLiteral("1号罐"));
    QCOMPARE(view.pictureTitle(),
             QStringLiteral("1号罐  ID: %1  %2 — %3")
                 .arg(kPid, test::localTime(s.now - 1800 - 36), test::localTime(s.now - 600 + 36)));
    view.setInstrumentName(QString());
    QVERIFY(view.pictureTitle().startsWith(QStringLiteral("-  ID: ")));
    view.setInstrumentName(QStringLiteral("1号罐"));
    QTemporaryDir out;
    const ExportOutcome written = view.writeImage(out.filePath("20231114221320.xls"));
    QVERIFY(written.ok);
    QCOMPARE(written.fileName, QStringLiteral("20231114221320.png"));
    QImage image(written.path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), view.chartArea()->width());
    const int band = image.height() - view.chartArea()->height();
    QVERIFY(band > 16);
    // Dark title text in the band above the charts, the charts below it.
    int dark = 0;
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
    QCOMPARE(image.copy(0, band, image.width(), image.height() - band),
             view.chartArea()->grab().toImage().convertToFormat(image.format()));
    QVERIFY(!QFile::exists(out.filePath("20231114221320.xls")));

    // A folder that cannot be written: nothing under the name, and it says why.
    const ExportOutcome refused = view.writeImage(out.filePath("missing/20231114221320.xls"));
    QVERIFY(!refused.ok);
    QVERIFY(!refused.error.isEmpty());

    // From the button: the desktop folder and the export's success message.
    QString why;
    const QString desktop = HistoryExport::desktopFolder(&why);
    BoxAnswers boxes;
    view.exportButton()->click();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("消息"));
    if (desktop.isEmpty()) {
        QVERIFY(boxes.seen.first().text.startsWith(QStringLiteral("导出失败")));
        QSKIP("no desktop folder in this build of the export");
    }
    const QString name = QDateTime::fromMSecsSinceEpoch(s.f.clock.nowMs()).toString("yyyyMMddHHmmss") +
                         QStringLiteral(".png");
    QCOMPARE(boxes.seen.first().text, QStringLiteral("已保存到桌面, 名称为:") + name);
    QVERIFY(!QImage(QDir(desktop).filePath(name)).isNull());
}

void TrendViewTest::switchInTheHistoryWindow()
{
    Station s;
    for (int i = 0; i < 20; ++i)
        test::addReport(*s.f.db, kPid, s.now - 3600 * (i + 1), {{"percent", 40.0 + i}});
    History w(s.main->context(), kPid, s.main);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Opening shows the table and its pager; the button sits in the search bar, styled like "导出".
    QPushButton* button = w.trendButton();
    QCOMPARE(button->text(), QStringLiteral("曲线"));
    QCOMPARE(button->parentWidget(), w.exportButton()->parentWidget());
    QCOMPARE(button->styleSheet(), w.exportButton()->styleSheet());
    QVERIFY(w.table()->isVisible());
    QVERIFY(w.pager()->isVisible());
    QVERIFY(!w.trendView());
    const QRect tableArea = w.table()->geometry();
    const QString name = w.nameLabel()->text();
    const QRect searchBar = w.searchButton()->parentWidget()->geometry();

    button->click();
    QVERIFY(w.trendShown());
    QVERIFY(w.trendView()->isVisible());
    QVERIFY(!w.table()->isVisible());
    QVERIFY(!w.pager()->isVisible());
    QCOMPARE(button->text(), QStringLiteral("表格"));
    // Over the pickers' range (a calendar month): all 20 reports; the
    // picture is titled with the tank as the title bar names it.
    QCOMPARE(w.trendView()->history().size(), 20);
    QVERIFY(w.trendView()->pictureTitle().startsWith(name + QStringLiteral("  ID: ") + kPid));
    QCOMPARE(w.start_time(), w.start_date()->dateTime().toString(kFormat));
    // Exactly the table's area: the bars above keep their places.
    QCOMPARE(w.trendView()->geometry(), tableArea);
    QCOMPARE(w.searchButton()->parentWidget()->geometry(), searchBar);

    button->click();
    QVERIFY(!w.trendShown());
    // The trend's records are not kept while the table is shown: showing it again reads anew.
    QCOMPARE(w.trendView()->history().size(), 0);
    QVERIFY(w.table()->isVisible());
    QVERIFY(w.pager()->isVisible());
    QCOMPARE(button->text(), QStringLiteral("曲线"));
    QCOMPARE(w.table()->rowCount(), 15);
}

void TrendViewTest::searchWhileTheTrendIsShown()
{
    Station s;
    for (int i = 0; i < 20; ++i)
        test::addReport(*s.f.db, kPid, s.now - 3600 * (i + 1));
    History w(s.main->context(), kPid, s.main);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.trendButton()->click();
    QCOMPARE(w.trendView()->history().size(), 20);

    // "查询" on a narrower range redraws the trend over it; the new pager stays hidden.
    w.start_date()->setDateTime(QDateTime::fromSecsSinceEpoch(s.now - 5 * 3600 - 1));
    w.searchButton()->click();
    QVERIFY(w.trendShown());
    QCOMPARE(w.trendView()->history().size(), 5);
    QCOMPARE(w.trendView()->visibleFrom(), (s.now - 5 * 3600 - 1) * 1000.0);
    QVERIFY(!w.pager()->isVisible());
    // "取消": the last calendar month again.
    w.cancelButton()->click();
    QCOMPARE(w.trendView()->history().size(), 20);
    QVERIFY(!w.pager()->isVisible());
    // Back to the table: the pager of the last search.
    w.trendButton()->click();
    QVERIFY(w.pager()->isVisible());
    QCOMPARE(w.pager()->totalPage()->text(), QStringLiteral("共2页"));
}

QTEST_MAIN(TrendViewTest)
#include "test_trend_view.moc"

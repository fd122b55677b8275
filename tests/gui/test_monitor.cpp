// The scene monitor: card layout, level bar, lamps and colours, incremental refresh.
#include <QtTest>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "GuiFixture.h"
#include "gui/Main.h"
#include "gui/Monitor.h"
#include "gui/MonitorCard.h"

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

const qint64 kNow = 1700000000;

// Grid cell (row, column) of a card, as the layout holds it.
QPoint cell(const Monitor& page, const QString& pid)
{
    MonitorCard* card = page.card(pid);
    if (!card)
        return QPoint(-1, -1);
    auto* grid = qobject_cast<QGridLayout*>(card->parentWidget()->layout());
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(card), &row, &column, &rowSpan, &columnSpan);
    return QPoint(row, column);
}

QString pid(int i)
{
    return QStringLiteral("20%1").arg(1000 + i);
}

// On an 800 x 600 desktop the first four rows are built with the page; a
// station of this size leaves most cards to be built later.
const int kMany = 40;
const int kFar = kMany - 1; // row 19

void addMany(GuiFixture& f, const QVariantMap& changes = {})
{
    for (int i = 0; i < kMany; ++i) {
        QVariantMap row = GuiFixture::normalInstrument(pid(i), f.clock.nowSeconds());
        row["device_name"] = QStringLiteral("罐");
        for (auto it = changes.begin(); it != changes.end(); ++it)
            row[it.key()] = it.value();
        f.addInstrument(row);
    }
}

// What the card's widgets show, the card built first if it was waiting.
MonitorCard::Shown shownOf(const Monitor& page, const QString& productId)
{
    MonitorCard* card = page.card(productId);
    if (!card)
        return {};
    card->build();
    return card->shown();
}

// Everything a card shows except its product id.
QStringList face(const MonitorCard::Shown& c)
{
    QStringList out{c.lamp, c.fillStyle, c.medium, c.time, c.signal, c.name, c.tankImage};
    for (int i = 0; i < 5; ++i)
        out << c.values[i] + " " + c.valueStyles[i];
    for (const QString& arrow : c.arrows)
        out << arrow;
    out << QStringLiteral("bar %1,%2 %3x%4").arg(c.bar.x()).arg(c.bar.y()).arg(c.bar.width()).arg(c.bar.height());
    return out;
}

QWidget* widgetAt(const Monitor& page, int index)
{
    auto* grid = qobject_cast<QGridLayout*>(page.scrollContent()->layout());
    QLayoutItem* item = grid->itemAtPosition(index / page.metrics().perRow, (index % page.metrics().perRow) * 6);
    return item ? item->widget() : nullptr;
}

} // namespace

class MonitorTest : public QObject {
    Q_OBJECT
private slots:
    void metricsByDesktopWidth_data();
    void metricsByDesktopWidth();
    void cardsFillRowsByDesktop_data();
    void cardsFillRowsByDesktop();
    void levelBarGeometry_data();
    void levelBarGeometry();
    void lampAndColours_data();
    void lampAndColours();
    void cardText();
    void refreshAddsMovesAndDestroysCards();
    void refreshOfSomeReadsOnlyThem();
    void unknownMediumCostsOnlyItsCell();
    void emptyTableGivesEmptyPage();
    void unbuiltCardShowsWhatABuiltCardShows_data();
    void unbuiltCardShowsWhatABuiltCardShows();
    void scrollingBuildsNearCardsAndReleasesFarOnes();
    void paintedUnbuiltCardBuildsItself();
    void unbuiltCardGoneWhileItsBuildIsPending();
    void unbuiltCardMovedIntoViewIsBuilt();
    void cardBuiltWhilePageHiddenShowsItsLabels();
    void longNamesEndInAnEllipsis_data();
    void longNamesEndInAnEllipsis();
    void offlineIsJudgedAgainBetweenRefreshes();
};

void MonitorTest::metricsByDesktopWidth_data()
{
    QTest::addColumn<int>("desktop");
    QTest::addColumn<QList<int>>("metrics"); // card width, per row, caption x, value x
    QTest::newRow("1024") << 1024 << QList<int>{468, 2, 280, 370};
    QTest::newRow("1280") << 1280 << QList<int>{590, 2, 300, 400};
    QTest::newRow("1366") << 1366 << QList<int>{630, 2, 300, 400};
    QTest::newRow("1400") << 1400 << QList<int>{650, 2, 300, 400};
    QTest::newRow("1600") << 1600 << QList<int>{500, 3, 280, 370};
    QTest::newRow("1920") << 1920 << QList<int>{600, 3, 300, 400};
    QTest::newRow("800 (other)") << 800 << QList<int>{468, 2, 280, 370};
}

void MonitorTest::metricsByDesktopWidth()
{
    QFETCH(int, desktop);
    QFETCH(QList<int>, metrics);
    const MonitorMetrics m = MonitorMetrics::forDesktopWidth(desktop);
    QCOMPARE((QList<int>{m.cardWidth, m.perRow, m.captionX, m.valueX}), metrics);
}

void MonitorTest::cardsFillRowsByDesktop_data()
{
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<QPoint>>("cells");
    QTest::newRow("1920, 7 cards") << QSize(1920, 1080) << 7
                                   << QList<QPoint>{{0, 0}, {0, 6}, {0, 12}, {1, 0}, {1, 6}, {1, 12}, {2, 0}};
    QTest::newRow("800, 3 cards") << QSize(800, 600) << 3 << QList<QPoint>{{0, 0}, {0, 6}, {1, 0}};
}

void MonitorTest::cardsFillRowsByDesktop()
{
    QFETCH(QSize, desktop);
    QFETCH(int, count);
    QFETCH(QList<QPoint>, cells);
    GuiFixture f;
    for (int i = 0; i < count; ++i)
        f.addInstrument(GuiFixture::normalInstrument(pid(i), kNow));
    Main* w = f.main(desktop);
    const Monitor& page = *w->monitor_ui();
    for (int i = 0; i < count; ++i) {
        QCOMPARE(cell(page, pid(i)), cells[i]);
        QCOMPARE(page.card(pid(i))->size(), QSize(page.metrics().cardWidth, 265));
    }
    const int per = page.metrics().perRow;
    const int rows = (count + per - 1) / per;
    QCOMPARE(page.scrollContent()->size(), QSize(page.metrics().cardWidth * per + per * 13, 272 * rows + 60));
}

void MonitorTest::levelBarGeometry_data()
{
    QTest::addColumn<int>("vessel");
    QTest::addColumn<QVariant>("percent");
    QTest::addColumn<int>("status");
    QTest::addColumn<QRect>("back");
    QTest::addColumn<QRect>("fill");
    const QRect upright(149, 60, 44, 120);
    const QRect horizontal(120, 100, 100, 55);
    QTest::newRow("upright 50") << 0 << QVariant(50.0) << 0 << upright << QRect(149, 120, 44, 60);
    QTest::newRow("upright 100") << 0 << QVariant(100.0) << 0 << upright << upright;
    QTest::newRow("upright 33.3") << 0 << QVariant(33.3) << 0 << upright << QRect(149, 140, 44, 39);
    QTest::newRow("horizontal 50") << 1 << QVariant(50.0) << 0 << horizontal << QRect(120, 127, 100, 27);
    QTest::newRow("horizontal 100") << 2 << QVariant(100.0) << 0 << horizontal << horizontal;
    QTest::newRow("level fault: empty bar") << 0 << QVariant(50.0) << 116 << upright << QRect(149, 180, 44, 0);
    QTest::newRow("missing level: empty bar") << 1 << QVariant(-32768.0) << 0 << horizontal << QRect(120, 155, 100, 0);
    QTest::newRow("over 100 stays in window") << 0 << QVariant(104.0) << 0 << upright << upright;
}

void MonitorTest::levelBarGeometry()
{
    QFETCH(int, vessel);
    QFETCH(QVariant, percent);
    QFETCH(int, status);
    QFETCH(QRect, back);
    QFETCH(QRect, fill);
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20001", kNow);
    row["vessel_type"] = vessel;
    row["percent"] = percent;
    row["percent_status"] = status;
    f.addInstrument(row);
    Main* w = f.main();
    const MonitorCard::Shown card = shownOf(*w->monitor_ui(), "20001");
    QVERIFY(card.built);
    QCOMPARE(card.tank, QRect(70, 30, 200, 200));
    QCOMPARE(card.tankImage, vessel == 0 ? QStringLiteral("chuguan_blue.png") : QStringLiteral("woguan_blue.png"));
    QCOMPARE(card.back, back);
    QCOMPARE(card.bar, fill);
}

void MonitorTest::lampAndColours_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QVariant>("interval");
    QTest::addColumn<QList<int>>("statuses"); // level, pressure, temperature
    QTest::addColumn<QString>("lamp");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QStringList>("colours"); // level, height, pressure, temperature, weight
    QTest::addColumn<QStringList>("arrows");  // level, pressure, temperature
    const QString black = "color:black;", red = "color:red;";
    const QString none = "alarm_normal.svg", up = "alarm_up.svg", down = "alarm_down.svg";
    QTest::newRow("normal") << qint64(0) << QVariant(60) << QList<int>{0, 4, 0} << "status_normal.png"
                            << "background:#159035;" << QStringList{black, black, black, black, black}
                            << QStringList{none, none, none};
    QTest::newRow("level low, online") << qint64(180) << QVariant(60) << QList<int>{1, 0, 0} << "status_alarm.png"
                                       << "background:red;" << QStringList{red, black, black, black, black}
                                       << QStringList{down, none, none};
    QTest::newRow("pressure high and temperature fault")
        << qint64(10) << QVariant(60) << QList<int>{0, 2, 130} << "status_alarm.png"
        << "background:#159035;" << QStringList{black, black, red, red, black} << QStringList{none, up, none};
    QTest::newRow("temperature 132 only")
        << qint64(10) << QVariant(60) << QList<int>{0, 0, 132} << "status_normal.png"
        << "background:#159035;" << QStringList{black, black, black, black, black} << QStringList{none, none, none};
    // Offline: no red at all, the alarm arrows included.
    // Offline: no red at all, the alarm arrows included; the values grey.
    const QString grey = QStringLiteral("color:#9e9e9e;");
    QTest::newRow("3 intervals + 1 s old: offline, no red")
        << qint64(181) << QVariant(60) << QList<int>{1, 2, 130} << "status_out.png"
        << "background:#5d5d5d;" << QStringList{grey, grey, grey, grey, grey} << QStringList{"", "", ""};
    // No interval known yet: judged by 600 s, so a reporting tank is never grey.
    QTest::newRow("no interval, 30 min old: online")
        << qint64(1800) << QVariant() << QList<int>{0, 0, 0} << "status_normal.png"
        << "background:#159035;" << QStringList{black, black, black, black, black} << QStringList{none, none, none};
    QTest::newRow("no interval, 30 min + 1 s old: offline")
        << qint64(1801) << QVariant() << QList<int>{0, 0, 0} << "status_out.png"
        << "background:#5d5d5d;" << QStringList{grey, grey, grey, grey, grey} << QStringList{"", "", ""};
}

void MonitorTest::lampAndColours()
{
    QFETCH(qint64, age);
    QFETCH(QVariant, interval);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, lamp);
    QFETCH(QString, fill);
    QFETCH(QStringList, colours);
    QFETCH(QStringList, arrows);
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20001", f.clock.nowSeconds() - age);
    row["dataup_interval"] = interval;
    row["percent_status"] = statuses[0];
    row["pressure_status"] = statuses[1];
    row["temperature_status"] = statuses[2];
    f.addInstrument(row);
    Main* w = f.main();
    w->monitor_ui()->update_data(); // judged with the test's clock
    const MonitorCard::Shown card = shownOf(*w->monitor_ui(), "20001");
    QVERIFY(card.built);
    QCOMPARE(card.lamp, lamp);
    QCOMPARE(card.fillStyle, fill);
    QStringList actualColours, actualArrows;
    for (const QString& style : card.valueStyles)
        actualColours << style;
    for (int i = 0; i < 3; ++i)
        actualArrows << card.arrows[i];
    QCOMPARE(actualColours, colours);
    QCOMPARE(actualArrows, arrows);
}

void MonitorTest::cardText()
{
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20001", kNow);
    row["device_name"] = QString();
    row["product_version"] = "VT-3";
    row["media"] = 3;
    row["temperature_status"] = 132;
    row["quality"] = 999.96;
    f.addInstrument(row);
    Main* w = f.main();
    const MonitorCard::Shown card = shownOf(*w->monitor_ui(), "20001");
    QVERIFY(card.built);
    QCOMPARE(card.name, QStringLiteral("-(VT-3)"));
    QVERIFY(!card.nameElided);
    QCOMPARE(card.medium, QStringLiteral("O2"));
    QCOMPARE(card.productId, QStringLiteral("ID: 20001"));
    QCOMPARE(card.signal, QStringLiteral("25"));
    // Long past the fixture's clock: offline, which the time line says.
    QCOMPARE(card.time, QDateTime::fromSecsSinceEpoch(kNow).toString("yyyy-MM-dd HH:mm:ss") + QStringLiteral("  离线"));
    QStringList values;
    for (const QString& value : card.values)
        values << value;
    QCOMPARE(values, (QStringList{"50.00", "120", "0.80", "-", "1000.0 kg"}));
}

void MonitorTest::refreshAddsMovesAndDestroysCards()
{
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument(pid(0), kNow));
    f.addInstrument(GuiFixture::normalInstrument(pid(1), kNow));
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    QCOMPARE(cell(page, pid(1)), QPoint(0, 6));

    // A new instrument without a name or interval gets its card at once, named "-".
    QVariantMap fresh = GuiFixture::normalInstrument(pid(2), kNow);
    fresh["device_name"] = QString();
    fresh["dataup_interval"] = QVariant();
    f.addInstrument(fresh);
    page.update_data();
    QVERIFY(page.card(pid(2)));
    QCOMPARE(cell(page, pid(2)), QPoint(1, 0));
    QVERIFY(page.card(pid(2))->view().name.startsWith(QStringLiteral("-(")));
    f.db->exec("UPDATE realtime_data SET device_name = 'N', dataup_interval = 30 WHERE product_id = '" + pid(2) + "'");
    page.update_data();
    QVERIFY(page.card(pid(2))->view().name.startsWith(QStringLiteral("N(")));

    // Deleting the first instrument destroys its card and moves the others up.
    QPointer<QWidget> gone = page.card(pid(0));
    f.db->exec("DELETE FROM realtime_data WHERE product_id = '" + pid(0) + "'");
    page.update_data();
    QVERIFY(!page.card(pid(0)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(gone.isNull());
    QCOMPARE(cell(page, pid(1)), QPoint(0, 0));
    QCOMPARE(cell(page, pid(2)), QPoint(0, 6));
    QCOMPARE(page.scrollContent()->height(), 272 * 1 + 60);

    // Values are updated in place.
    f.db->exec("UPDATE realtime_data SET pressure = 1.5 WHERE product_id = '" + pid(1) + "'");
    MonitorCard* before = page.card(pid(1));
    page.update_data();
    QCOMPARE(page.card(pid(1)), before);
    QCOMPARE(shownOf(page, pid(1)).values[2], QStringLiteral("1.50"));
}

void MonitorTest::refreshOfSomeReadsOnlyThem()
{
    GuiFixture f;
    for (int i = 0; i < 3; ++i)
        f.addInstrument(GuiFixture::normalInstrument(pid(i), kNow));
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    // Seen after the start without a name: its card at once.
    QVariantMap unnamed = GuiFixture::normalInstrument(pid(3), kNow);
    unnamed["device_name"] = QString();
    f.addInstrument(unnamed);
    page.update_data();
    QVERIFY(page.card(pid(3)));
    const auto pressure = [&](int i) { return shownOf(page, pid(i)).values[2]; };

    // Only the instruments asked for are read.
    f.db->exec("UPDATE realtime_data SET pressure = 1.5 WHERE product_id IN ('" + pid(0) + "', '" + pid(1) + "')");
    page.update_rows({pid(0)});
    QCOMPARE(pressure(0), QStringLiteral("1.50"));
    QCOMPARE(pressure(1), QStringLiteral("0.80"));

    // A known instrument whose name arrived gets its card in its own cell.
    f.db->exec("UPDATE realtime_data SET device_name = 'N' WHERE product_id = '" + pid(3) + "'");
    page.update_rows({pid(3)});
    QVERIFY(page.card(pid(3)));
    QCOMPARE(cell(page, pid(3)), QPoint(1, 6));
    QCOMPARE(pressure(1), QStringLiteral("0.80"));

    // One new or gone: the places of the cards after it change, all are read.
    f.addInstrument(GuiFixture::normalInstrument(pid(4), kNow));
    page.update_rows({pid(4)});
    QCOMPARE(cell(page, pid(4)), QPoint(2, 0));
    QCOMPARE(pressure(1), QStringLiteral("1.50"));
    f.db->exec("DELETE FROM realtime_data WHERE product_id = '" + pid(0) + "'");
    page.update_rows({pid(0)});
    QVERIFY(!page.card(pid(0)));
    QCOMPARE(cell(page, pid(1)), QPoint(0, 0));
    QCOMPARE(cell(page, pid(4)), QPoint(1, 6));
}

void MonitorTest::unknownMediumCostsOnlyItsCell()
{
    GuiFixture f;
    QVariantMap bad = GuiFixture::normalInstrument(pid(0), kNow);
    bad["media"] = 12;
    bad["percent_status"] = 2;
    f.addInstrument(bad);
    f.addInstrument(GuiFixture::normalInstrument(pid(1), kNow));
    Main* w = f.main();
    w->monitor_ui()->update_data();
    w->monitor_ui()->update_data();
    const MonitorCard::Shown broken = shownOf(*w->monitor_ui(), pid(0));
    QVERIFY(broken.built);
    QCOMPARE(broken.lamp, QStringLiteral("status_alarm.png"));
    QCOMPARE(broken.medium, QStringLiteral("-"));
    QCOMPARE(broken.name, QStringLiteral("罐 000(VT-3)"));
    QCOMPARE(broken.productId, "ID: " + pid(0));
    QCOMPARE(broken.values[0], QStringLiteral("50.00"));
    QCOMPARE(broken.values[4], QStringLiteral("2.2 t"));
    QCOMPARE(shownOf(*w->monitor_ui(), pid(1)).values[0], QStringLiteral("50.00"));
    // Logged once, not at every refresh.
    QCOMPARE(f.errorLines().filter("card " + pid(0)).size(), 1);
}

void MonitorTest::emptyTableGivesEmptyPage()
{
    GuiFixture f;
    Main* w = f.main();
    QVERIFY(w->monitor_ui()->cardIds().isEmpty());
    w->monitor_ui()->update_data();
    QCOMPARE(w->monitor_ui()->scrollContent()->height(), 60);
}

void MonitorTest::unbuiltCardShowsWhatABuiltCardShows_data()
{
    QTest::addColumn<QVariantMap>("initial");
    // Each refresh: the columns changed first ("_age": seconds the clock moves on).
    QTest::addColumn<QList<QVariantMap>>("refreshes");
    QTest::addColumn<QString>("lamp");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("pressure");
    QTest::addColumn<QRect>("bar");
    QTest::newRow("two refreshes") << QVariantMap{}
                                   << QList<QVariantMap>{{{"percent", 70.0}, {"pressure", 1.2}}, {{"percent", 71.0}}}
                                   << "status_normal.png"
                                   << "71.00"
                                   << "1.20" << QRect(149, 94, 44, 85);
    // A bad medium costs only the medium: the rest of the refresh shows.
    QTest::newRow("bad medium after a good refresh")
        << QVariantMap{}
        << QList<QVariantMap>{{{"percent", 70.0}, {"pressure", 1.2}},
                              {{"media", 12}, {"percent_status", 2}, {"percent", 80.0}, {"pressure", 1.5}}}
        << "status_alarm.png"
        << "80.00"
        << "1.50" << QRect(149, 84, 44, 96);
    QTest::newRow("bad medium, then mended")
        << QVariantMap{}
        << QList<QVariantMap>{{{"media", 12}, {"percent_status", 1}}, {{"media", 0}, {"percent", 40.0}}}
        << "status_alarm.png"
        << "40.00"
        << "0.80" << QRect(149, 132, 44, 48);
    QTest::newRow("bad medium from the start")
        << QVariantMap{{"media", 12}, {"pressure_status", 2}} << QList<QVariantMap>{{}} << "status_alarm.png"
        << "50.00"
        << "0.80" << QRect(149, 120, 44, 60);
    QTest::newRow("falls silent with an alarm")
        << QVariantMap{} << QList<QVariantMap>{{{"percent_status", 1}}, {{"_age", 181}}} << "status_out.png"
        << "50.00"
        << "0.80" << QRect(149, 120, 44, 60);
}

void MonitorTest::unbuiltCardShowsWhatABuiltCardShows()
{
    QFETCH(QVariantMap, initial);
    QFETCH(QList<QVariantMap>, refreshes);
    QFETCH(QString, lamp);
    QFETCH(QString, level);
    QFETCH(QString, pressure);
    QFETCH(QRect, bar);
    GuiFixture f;
    addMany(f, initial);
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    const QString near = pid(0), far = pid(kFar);
    QVERIFY(page.isBuilt(near));
    QVERIFY(!page.isBuilt(far));

    for (const QVariantMap& changes : refreshes) {
        QStringList assignments;
        QVariantList values;
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.key() == "_age") {
                f.clock.advanceSeconds(it.value().toLongLong());
                continue;
            }
            assignments << it.key() + " = ?";
            values << it.value();
        }
        if (!assignments.isEmpty()) {
            f.db->query("UPDATE realtime_data SET " + assignments.join(", ") + " WHERE product_id IN (?, ?)",
                        values << near << far);
        }
        page.update_data();
    }
    QVERIFY(!page.isBuilt(far));

    // Asked for, the waiting card is built and shows what it was sent.
    const MonitorCard::Shown built = shownOf(page, far);
    QVERIFY(built.built && page.isBuilt(far));
    QCOMPARE(face(built), face(shownOf(page, near)));
    QCOMPARE(built.lamp, lamp);
    QCOMPARE(built.values[0], level);
    QCOMPARE(built.values[2], pressure);
    QCOMPARE(built.bar, bar);
}

void MonitorTest::scrollingBuildsNearCardsAndReleasesFarOnes()
{
    GuiFixture f;
    addMany(f);
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    w->show();
    // Layout and paint, but no timer: the idle build does not run.
    QCoreApplication::sendPostedEvents();
    QVERIFY(page.isBuilt(pid(0)));
    QVERIFY(!page.isBuilt(pid(20)));
    QVERIFY(!page.isBuilt(pid(kFar)));

    QScrollBar* bar = w->monitor()->findChild<QScrollArea*>()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QVERIFY(page.isBuilt(pid(kFar)));
    QVERIFY(page.isBuilt(pid(kFar - 1)));
    QVERIFY(page.card(pid(kFar))->shown().visible);
    // Far above the screen now: its labels are given back, its view kept.
    QVERIFY(!page.isBuilt(pid(0)));
    // Between the two screens: never needed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!page.isBuilt(pid(20)));

    // Back at the top the first card shows its values again, changed meanwhile.
    f.db->exec("UPDATE realtime_data SET pressure = 1.25 WHERE product_id = '" + pid(0) + "'");
    page.update_data();
    QVERIFY(!page.isBuilt(pid(0)));
    bar->setValue(0);
    QVERIFY(page.isBuilt(pid(0)));
    QCOMPARE(page.card(pid(0))->shown().values[2], QStringLiteral("1.25"));
    QVERIFY(page.card(pid(0))->shown().visible);
}

void MonitorTest::paintedUnbuiltCardBuildsItself()
{
    GuiFixture f;
    addMany(f);
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    QWidget* card = widgetAt(page, kFar);
    QVERIFY(card);
    QVERIFY(!page.isBuilt(pid(kFar)));
    card->grab();
    QCoreApplication::sendPostedEvents();
    QVERIFY(page.isBuilt(pid(kFar)));
}

void MonitorTest::unbuiltCardGoneWhileItsBuildIsPending()
{
    GuiFixture f;
    addMany(f);
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    QPointer<QWidget> card = widgetAt(page, kFar);
    card->grab(); // asks to be built, queued
    f.db->exec("DELETE FROM realtime_data WHERE product_id = '" + pid(kFar) + "'");
    page.update_data();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(card.isNull());
    QVERIFY(!page.card(pid(kFar)));
    QCoreApplication::processEvents();
    QCOMPARE(page.cardIds().size(), kMany - 1);
}

void MonitorTest::unbuiltCardMovedIntoViewIsBuilt()
{
    GuiFixture f;
    addMany(f);
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    w->show();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!page.isBuilt(pid(kFar)));
    // Deleting the instruments before it brings the last card to row 1.
    f.db->exec(
        QStringLiteral("DELETE FROM realtime_data WHERE product_id BETWEEN '%1' AND '%2'").arg(pid(3), pid(kFar - 1)));
    page.update_data();
    QVERIFY(page.isBuilt(pid(kFar)));
    QCOMPARE(cell(page, pid(kFar)), QPoint(1, 6));
    QVERIFY(page.card(pid(kFar))->shown().visible);
    QCOMPARE(page.scrollContent()->height(), 272 * 2 + 60);
}

void MonitorTest::cardBuiltWhilePageHiddenShowsItsLabels()
{
    GuiFixture f;
    addMany(f);
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    w->show();
    w->display(w->navigationButtons().value(1), 1);
    // Built while the tank list is in front.
    MonitorCard* asked = page.card(pid(kFar));
    asked->build();
    w->display(w->navigationButtons().value(0), 0);
    QVERIFY(page.card(pid(1))->shown().visible);
    // Scrolled to, it shows the labels it was built with.
    page.scrollArea()->verticalScrollBar()->setValue(page.scrollArea()->verticalScrollBar()->maximum());
    QVERIFY(asked->shown().visible);
}

void MonitorTest::longNamesEndInAnEllipsis_data()
{
    QTest::addColumn<QSize>("desktop");
    QTest::newRow("800 x 600") << QSize(800, 600);
    QTest::newRow("1366 x 768") << QSize(1366, 768);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
}

void MonitorTest::longNamesEndInAnEllipsis()
{
    QFETCH(QSize, desktop);
    GuiFixture f;
    const QString name = QStringLiteral(
        "南区液化天然气储罐第三号站第七组东侧备用储罐南区液化天然气储罐第三号站第七组东侧备用储罐");
    QVariantMap row = GuiFixture::normalInstrument("20001", kNow);
    row["device_name"] = name;
    f.addInstrument(row);
    f.addInstrument(GuiFixture::normalInstrument("20002", kNow));
    Main* w = f.main(desktop);
    Monitor& page = *w->monitor_ui();
    const MonitorCard::Shown longOne = shownOf(page, "20001");
    const int cardWidth = page.metrics().cardWidth;
    // Inside the card, both ends: the front tells tanks apart.
    QVERIFY2(longOne.nameBox.left() >= 0 && longOne.nameBox.right() < cardWidth,
             qPrintable(QString::number(cardWidth)));
    QVERIFY(longOne.nameElided);
    QVERIFY(longOne.name.endsWith(QChar(0x2026)));
    QVERIFY(longOne.name.startsWith(QStringLiteral("南区液化")));
    QCOMPARE(longOne.nameToolTip, name + "(VT-3)");
    const MonitorCard::Shown shortOne = shownOf(page, "20002");
    QVERIFY(!shortOne.nameElided);
    QCOMPARE(shortOne.name, QStringLiteral("罐 002(VT-3)"));
}

void MonitorTest::offlineIsJudgedAgainBetweenRefreshes()
{
    GuiFixture f;
    QVariantMap row = GuiFixture::normalInstrument("20001", f.clock.nowSeconds());
    row["pressure_status"] = 2;
    f.addInstrument(row);
    Main* w = f.main();
    w->show();
    Monitor& page = *w->monitor_ui();
    page.update_data(); // judged with the test's clock
    QCOMPARE(shownOf(page, "20001").lamp, QStringLiteral("status_alarm.png"));
    QCOMPARE(w->offlineTimer()->interval(), 10000);
    QVERIFY(w->offlineTimer()->isActive());

    // The concentrator falls silent: no report, no refresh.
    const QString before = f.db->query("SELECT * FROM realtime_data").value(0).value("update_time").toString();
    f.clock.advanceSeconds(180);
    w->judgeOffline();
    QCOMPARE(shownOf(page, "20001").lamp, QStringLiteral("status_alarm.png"));
    f.clock.advanceSeconds(1);
    w->judgeOffline();
    const MonitorCard::Shown grey = shownOf(page, "20001");
    QCOMPARE(grey.lamp, QStringLiteral("status_out.png"));
    QCOMPARE(grey.fillStyle, QStringLiteral("background:#5d5d5d;"));
    // Offline values are old: grey, and the time line says so.
    QCOMPARE(grey.valueStyles[2], QStringLiteral("color:#9e9e9e;"));
    QVERIFY(grey.time.endsWith(QStringLiteral("  离线")));
    QCOMPARE(grey.arrows[1], QString());
    QCOMPARE(f.db->query("SELECT * FROM realtime_data").value(0).value("update_time").toString(), before);

    // A report brings it back at the next refresh.
    f.db->exec(QStringLiteral("UPDATE realtime_data SET update_time = %1").arg(f.clock.nowSeconds()));
    page.update_data();
    QCOMPARE(shownOf(page, "20001").lamp, QStringLiteral("status_alarm.png"));
    QCOMPARE(shownOf(page, "20001").arrows[1], QStringLiteral("alarm_up.svg"));
}

QTEST_MAIN(MonitorTest)
#include "test_monitor.moc"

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

using namespace varnel;
using varnel::test::GuiFixture;

namespace {

const qint64 kNow = 1700000000;

// Grid cell (row, column) of a card, as the layout holds it.
QPoint cell(const Monitor& page, const QString& pid)
{
    const Monitor::Card* card = page.card(pid);
    if (!card)
        return QPoint(-1, -1);
    auto* grid = qobject_cast<QGridLayout*>(card->widget->parentWidget()->layout());
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(card->widget), &row, &column, &rowSpan, &columnSpan);
    return QPoint(row, column);
}

QString pid(int i)
{
    return QStringLiteral("20%1").arg(1000 + i);
}

// On an 800 x 600 desktop the first four rows are built with the page; a
// station of this size leaves most cards to be built later.
const int kMany = 40;
const int kFar = kMany - 1;  // row 19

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

// Everything a card shows except its product id.
QStringList face(const Monitor::Card& c)
{
    QStringList out{c.lampImage, c.barFill->styleSheet(), c.medium->text(), c.time->text(), c.signal->text(),
                    c.name->text(), c.tankImage};
    for (QLabel* value : c.values)
        out << value->text() + " " + value->styleSheet();
    for (const QString& arrow : c.arrowImage)
        out << arrow;
    const QRect bar = c.barFill->geometry();
    out << QStringLiteral("bar %1,%2 %3x%4").arg(bar.x()).arg(bar.y()).arg(bar.width()).arg(bar.height());
    return out;
}

bool allBuilt(const Monitor& page)
{
    for (const QString& id : page.cardIds())
        if (!page.isBuilt(id))
            return false;
    return true;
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
    void unknownMediumStopsOnlyThatCard();
    void emptyTableGivesEmptyPage();
    void unbuiltCardShowsWhatABuiltCardShows_data();
    void unbuiltCardShowsWhatABuiltCardShows();
    void scrollingBuildsCardsAheadOfTheBackground();
    void paintedUnbuiltCardBuildsItself();
    void unbuiltCardGoneWhileItsBuildIsPending();
    void unbuiltCardMovedIntoViewIsBuilt();
    void cardBuiltWhilePageHiddenShowsItsLabels();
};

void MonitorTest::metricsByDesktopWidth_data()
{
    QTest::addColumn<int>("desktop");
    QTest::addColumn<QList<int>>("metrics");  // card width, per row, caption x, value x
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
    QTest::newRow("1920, 7 cards")
        << QSize(1920, 1080) << 7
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
        QCOMPARE(page.card(pid(i))->widget->size(), QSize(page.metrics().cardWidth, 265));
    }
    const int per = page.metrics().perRow;
    const int rows = (count + per - 1) / per;
    QCOMPARE(page.scrollContent()->size(),
             QSize(page.metrics().cardWidth * per + per * 13, 272 * rows + 60));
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
    QTest::newRow("missing level: empty bar") << 1 << QVariant(-32768.0) << 0 << horizontal
                                              << QRect(120, 155, 100, 0);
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
    const Monitor::Card* card = w->monitor_ui()->card("20001");
    QVERIFY(card);
    QCOMPARE(card->tank->geometry(), QRect(70, 30, 200, 200));
    QCOMPARE(card->tankImage, vessel == 0 ? QStringLiteral("chuguan_blue.png") : QStringLiteral("woguan_blue.png"));
    QCOMPARE(card->barBack->geometry(), back);
    QCOMPARE(card->barFill->geometry(), fill);
}

void MonitorTest::lampAndColours_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QVariant>("interval");
    QTest::addColumn<QList<int>>("statuses");  // level, pressure, temperature
    QTest::addColumn<QString>("lamp");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QStringList>("colours");  // level, height, pressure, temperature, weight
    QTest::addColumn<QStringList>("arrows");   // level, pressure, temperature
    const QString black = "color:black;", red = "color:red;";
    const QString none = "alarm_normal.svg", up = "alarm_up.svg", down = "alarm_down.svg";
    QTest::newRow("normal") << qint64(0) << QVariant(60) << QList<int>{0, 4, 0} << "status_normal.png"
                            << "background:#159035;" << QStringList{black, black, black, black, black}
                            << QStringList{none, none, none};
    QTest::newRow("level low, online") << qint64(180) << QVariant(60) << QList<int>{1, 0, 0}
                                       << "status_alarm.png" << "background:red;"
                                       << QStringList{red, black, black, black, black}
                                       << QStringList{down, none, none};
    QTest::newRow("pressure high and temperature fault")
        << qint64(10) << QVariant(60) << QList<int>{0, 2, 130} << "status_alarm.png" << "background:#159035;"
        << QStringList{black, black, red, red, black} << QStringList{none, up, none};
    QTest::newRow("temperature 132 only") << qint64(10) << QVariant(60) << QList<int>{0, 0, 132}
                                          << "status_normal.png" << "background:#159035;"
                                          << QStringList{black, black, black, black, black}
                                          << QStringList{none, none, none};
    QTest::newRow("3 intervals + 1 s old: offline, no red")
        << qint64(181) << QVariant(60) << QList<int>{1, 2, 130} << "status_out.png" << "background:#5d5d5d;"
        << QStringList{black, black, black, black, black} << QStringList{down, up, none};
    QTest::newRow("no interval: offline") << qint64(0) << QVariant() << QList<int>{0, 0, 0} << "status_out.png"
                                          << "background:#5d5d5d;"
                                          << QStringList{black, black, black, black, black}
                                          << QStringList{none, none, none};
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
    w->monitor_ui()->update_data();  // judged with the test's clock
    const Monitor::Card* card = w->monitor_ui()->card("20001");
    QVERIFY(card);
    QCOMPARE(card->lampImage, lamp);
    QCOMPARE(card->barFill->styleSheet(), fill);
    QStringList actualColours, actualArrows;
    for (QLabel* value : card->values)
        actualColours << value->styleSheet();
    for (int i = 0; i < 3; ++i)
        actualArrows << card->arrowImage[i];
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
    const Monitor::Card* card = w->monitor_ui()->card("20001");
    QVERIFY(card);
    QCOMPARE(card->name->text(), QStringLiteral("-(VT-3)"));
    QCOMPARE(card->medium->text(), QStringLiteral("O2"));
    QCOMPARE(card->productId->text(), QStringLiteral("ID: 20001"));
    QCOMPARE(card->signal->text(), QStringLiteral("25"));
    QCOMPARE(card->time->text(), QDateTime::fromSecsSinceEpoch(kNow).toString("yyyy-MM-dd HH:mm:ss"));
    QStringList values;
    for (QLabel* value : card->values)
        values << value->text();
    QCOMPARE(values, (QStringList{"50.00", "120", "0.80", "-", "1000.0 kg"}));
    // Labels must show their whole text.
    QVERIFY(card->time->width() >= card->time->sizeHint().width());
}

void MonitorTest::refreshAddsMovesAndDestroysCards()
{
    GuiFixture f;
    f.addInstrument(GuiFixture::normalInstrument(pid(0), kNow));
    f.addInstrument(GuiFixture::normalInstrument(pid(1), kNow));
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    QCOMPARE(cell(page, pid(1)), QPoint(0, 6));

    // A new instrument without a name gets no card until its name is known.
    QVariantMap fresh = GuiFixture::normalInstrument(pid(2), kNow);
    fresh["device_name"] = QString();
    f.addInstrument(fresh);
    page.update_data();
    QVERIFY(!page.card(pid(2)));
    f.db->exec("UPDATE realtime_data SET device_name = 'N', dataup_interval = 0 WHERE product_id = '" + pid(2) + "'");
    page.update_data();
    QVERIFY(!page.card(pid(2)));
    f.db->exec("UPDATE realtime_data SET dataup_interval = 30 WHERE product_id = '" + pid(2) + "'");
    page.update_data();
    QVERIFY(page.card(pid(2)));
    QCOMPARE(cell(page, pid(2)), QPoint(1, 0));

    // Deleting the first instrument destroys its card and moves the others up.
    QPointer<QWidget> gone = page.card(pid(0))->widget;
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
    const Monitor::Card* before = page.card(pid(1));
    page.update_data();
    QCOMPARE(page.card(pid(1)), before);
    QCOMPARE(before->values[2]->text(), QStringLiteral("1.50"));
}

void MonitorTest::unknownMediumStopsOnlyThatCard()
{
    GuiFixture f;
    QVariantMap bad = GuiFixture::normalInstrument(pid(0), kNow);
    bad["media"] = 12;
    bad["percent_status"] = 2;
    f.addInstrument(bad);
    f.addInstrument(GuiFixture::normalInstrument(pid(1), kNow));
    Main* w = f.main();
    w->monitor_ui()->update_data();
    const Monitor::Card* broken = w->monitor_ui()->card(pid(0));
    QVERIFY(broken);
    QCOMPARE(broken->lampImage, QStringLiteral("status_alarm.png"));
    QCOMPARE(broken->values[0]->text(), QString());
    QCOMPARE(w->monitor_ui()->card(pid(1))->values[0]->text(), QStringLiteral("50.00"));
    QVERIFY(f.errorLines().join('\n').contains("12"));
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
    QTest::newRow("two refreshes")
        << QVariantMap{} << QList<QVariantMap>{{{"percent", 70.0}, {"pressure", 1.2}}, {{"percent", 71.0}}}
        << "status_normal.png" << "71.00" << "1.20" << QRect(149, 94, 44, 85);
    // The second refresh stops after the lamp: the first one's values stay.
    QTest::newRow("bad medium after a good refresh")
        << QVariantMap{}
        << QList<QVariantMap>{{{"percent", 70.0}, {"pressure", 1.2}},
                              {{"media", 12}, {"percent_status", 2}, {"percent", 80.0}, {"pressure", 1.5}}}
        << "status_alarm.png" << "70.00" << "1.20" << QRect(149, 96, 44, 84);
    QTest::newRow("bad medium, then mended")
        << QVariantMap{} << QList<QVariantMap>{{{"media", 12}, {"percent_status", 1}}, {{"media", 0}, {"percent", 40.0}}}
        << "status_alarm.png" << "40.00" << "0.80" << QRect(149, 132, 44, 48);
    QTest::newRow("bad medium from the start: lamp only, no bar")
        << QVariantMap{{"media", 12}, {"pressure_status", 2}} << QList<QVariantMap>{{}} << "status_alarm.png" << ""
        << "" << QRect(0, 0, 0, 0);
    QTest::newRow("falls silent with an alarm")
        << QVariantMap{} << QList<QVariantMap>{{{"percent_status", 1}}, {{"_age", 181}}} << "status_out.png"
        << "50.00" << "0.80" << QRect(149, 120, 44, 60);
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
    const Monitor::Card* built = page.card(far);
    QVERIFY(built && built->built && page.isBuilt(far));
    QCOMPARE(face(*built), face(*page.card(near)));
    QCOMPARE(built->lampImage, lamp);
    QCOMPARE(built->values[0]->text(), level);
    QCOMPARE(built->values[2]->text(), pressure);
    QCOMPARE(built->barFill->geometry(), bar);
}

void MonitorTest::scrollingBuildsCardsAheadOfTheBackground()
{
    GuiFixture f;
    addMany(f);
    Main* w = f.main();
    Monitor& page = *w->monitor_ui();
    w->show();
    // Layout and paint, but no timer: the background build does not run.
    QCoreApplication::sendPostedEvents();
    QVERIFY(page.isBuilt(pid(0)));
    QVERIFY(!page.isBuilt(pid(20)));
    QVERIFY(!page.isBuilt(pid(kFar)));

    QScrollBar* bar = w->monitor()->findChild<QScrollArea*>()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QVERIFY(page.isBuilt(pid(kFar)));
    QVERIFY(page.isBuilt(pid(kFar - 1)));
    QVERIFY(!page.isBuilt(pid(20)));  // between the two screens: not yet
    QVERIFY(page.card(pid(kFar))->values[0]->isVisible());

    // The page builds the rest by itself once the event loop runs.
    QTRY_VERIFY(allBuilt(page));
    QCOMPARE(page.card(pid(20))->values[0]->text(), QStringLiteral("50.00"));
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
    card->grab();  // asks to be built, queued
    f.db->exec("DELETE FROM realtime_data WHERE product_id = '" + pid(kFar) + "'");
    page.update_data();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(card.isNull());
    QVERIFY(!page.card(pid(kFar)));
    QTRY_VERIFY(allBuilt(page));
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
    f.db->exec(QStringLiteral("DELETE FROM realtime_data WHERE product_id BETWEEN '%1' AND '%2'")
                   .arg(pid(3), pid(kFar - 1)));
    page.update_data();
    QVERIFY(page.isBuilt(pid(kFar)));
    QCOMPARE(cell(page, pid(kFar)), QPoint(1, 6));
    QVERIFY(page.card(pid(kFar))->values[0]->isVisible());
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
    // Built while the tank list is in front: a card asked for, and the
    // background build of the rest.
    const Monitor::Card* asked = page.card(pid(kFar));
    QTRY_VERIFY(allBuilt(page));
    w->display(w->navigationButtons().value(0), 0);
    QVERIFY(asked->values[0]->isVisible());
    QVERIFY(asked->name->isVisible());
    QVERIFY(page.card(pid(20))->history->isVisible());
}

QTEST_MAIN(MonitorTest)
#include "tst_monitor.moc"

// Saves pictures of the scene monitor (with the status strip), the tank list,
// the alarm history, an alarm popup, one whose alarm has ended, a flood of
// alarm popups and the alarm list over it, the cards and the strip with the
// concentrator line down, the device history window and the
// trend of 2010001 (with a hover text and its exported picture) and of two
// days of 2010008, the alarm settings and configuration pages (with a
// confirmation), the inventory page with a tank's days and the about dialog for a program directory that already holds
// conf/, bin/data.db and static/.
//
//   varnel_screenshots <program dir> <width>x<height> <output dir>
//
// The window is laid out for the given desktop size, so one run per screen
// size needs no real screen (offscreen or Xvfb both work).
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QMessageBox>
#include <QDir>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QPixmap>
#include <QPushButton>
#include <cmath>
#include <cstdio>

#include "common/AppPaths.h"
#include <qwt_plot.h>

#include "common/AlarmBoard.h"
#include "common/StationStatus.h"
#include "gui/About.h"
#include "gui/Alarm.h"
#include "gui/AlarmList.h"
#include "gui/History.h"
#include "gui/InventoryPage.h"
#include "gui/Main.h"
#include "gui/MessageBoxes.h"
#include "gui/Set.h"
#include "gui/StatusStrip.h"
#include "gui/TrendView.h"
#include "log/ErrorLog.h"
#include "processing/SiteWatch.h"
#include "processing/WindowNotifier.h"
#include "settings/Settings.h"
#include "storage/DBUtil.h"

using namespace varnel;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(const QPixmap& picture, const QString& path)
{
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

bool save(QWidget* widget, const QString& path)
{
    return save(widget->grab(), path);
}

// The window with its popups on top, oldest first, where the screen shows them.
QPixmap screen(Main& window)
{
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    for (Alarm* popup : window.openPopups()) {
        if (popup->isVisible())
            painter.drawPixmap(popup->pos() - window.pos(), popup->grab());
    }
    return picture;
}

// Instruments that all raise an alarm at once, 2030001 onwards.
void addAlarmingInstruments(int count)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 1; i <= count; ++i) {
        DBUtil::insertOrUpdateOne(
            QStringLiteral("INSERT INTO realtime_data (product_id, device_name, product_version, update_time, "
                           "dataup_interval, percent, percent_status, pressure, pressure_status, temperature, "
                           "temperature_status, media, signal, vessel_type, percent_confirm, pressure_confirm) "
                           "VALUES (?, ?, 'VT-3L', ?, 300, 95, 2, 1.9, 2, -150, 0, 0, 20, 0, 1, 1)"),
            {QStringLiteral("20%1").arg(30000 + i), QStringLiteral("西区液化天然气储罐第%1号").arg(i), now});
    }
}

} // namespace

int main(int argc, char** argv)
{
    Main::preparePlatform();
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <program dir> <width>x<height> <output dir>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QStringList size = QString::fromLatin1(argv[2]).split(QLatin1Char('x'));
    const QString out = QString::fromLocal8Bit(argv[3]);
    if (size.size() != 2) {
        std::fprintf(stderr, "size must be WIDTHxHEIGHT\n");
        return 2;
    }
    const QSize desktop(size[0].toInt(), size[1].toInt());
    QDir().mkpath(out);
    AppPaths::setProgramDir(dir);

    try {
        ErrorLog log(dir + QStringLiteral("/log/error.log"));
        ErrorLog::setInstance(&log);
        std::unique_ptr<Settings> settings = Settings::load(dir + QStringLiteral("/conf/config.ini"));
        AlarmQueue que;
        Main window(&log, settings.get(), &que, desktop);
        window.setGeometry(QRect(QPoint(0, 0), desktop));
        window.show();
        // The alarm board and report intervals as the processing thread
        // loads them at start-up; a line that is up and a cloud that is not.
        SiteWatch site;
        site.load(&log);
        StationStatus& status = StationStatus::instance();
        status.setSerial({true, true, QStringLiteral("/dev/ttyUSB0"), {}});
        status.noteFrame(QDateTime::currentMSecsSinceEpoch());
        status.noteCloudAnswer(false);
        status.setCloudPending(37);
        window.statusStrip()->poll();
        settle();

        const QString tag = QStringLiteral("%1x%2").arg(desktop.width()).arg(desktop.height());
        bool ok = save(&window, QStringLiteral("%1/monitor-%2.png").arg(out, tag));
        window.display(window.navigationButtons().value(1), 1);
        settle();
        ok &= save(&window, QStringLiteral("%1/tank_list-%2.png").arg(out, tag));
        window.display(window.navigationButtons().value(2), 2);
        settle();
        ok &= save(&window, QStringLiteral("%1/alarm_history-%2.png").arg(out, tag));

        // One popup, answered right after the picture (the answer writes the
        // open-popup list back to the copied settings file only).
        // A long name wraps to a second line.
        Record record{{"product_id", "2010003"},
                      {"alarm_message", QStringLiteral("压力高 液位高 报警")},
                      {"device_name", QStringLiteral("南区液化天然气储罐第三号站第七组东侧备用储罐")},
                      {"alarm_field", QStringList{"pressure", "percent"}},
                      {"time", 1717200000},
                      {"pid", "2010003"}};
        Alarm popup(record, settings.get(), &que, &log, &window, window.context().pictures());
        popup.show();
        settle();
        ok &= save(&popup, QStringLiteral("%1/alarm-%2.png").arg(out, tag));
        popup.closeButton()->click();

        // A popup whose alarm ended before it was answered: the next report
        // of 2010003 is normal.
        window.windowMessage(WM_REFRESH_ALARM, 10, 3);
        AlarmBoard::Entry normal;
        normal.productId = QStringLiteral("2010003");
        AlarmBoard::instance().report(normal, QDateTime::currentSecsSinceEpoch());
        window.windowMessage(WM_REFRESH, 10, 3);
        settle();
        for (Alarm* open : window.openPopups()) {
            ok &= save(open, QStringLiteral("%1/alarm_recovered-%2.png").arg(out, tag));
            open->closeButton()->click();
        }
        site.load(&log);
        settle();

        // The device history window over the alarm history page, as a card opens it.
        History history(window.context(), QStringLiteral("2010003"), &window);
        history.show();
        settle();
        ok &= save(&history, QStringLiteral("%1/history-%2.png").arg(out, tag));
        QPixmap composite = window.grab();
        {
            QPainter painter(&composite);
            painter.drawPixmap(history.geometry().topLeft(), history.grab());
        }
        ok &= save(composite, QStringLiteral("%1/history_over_window-%2.png").arg(out, tag));
        history.accept();
        settle();

        // The trend of a month of 2010001 in its history window.
        History trendWindow(window.context(), QStringLiteral("2010001"), &window);
        trendWindow.show();
        settle();
        trendWindow.trendButton()->click();
        settle();
        ok &= save(&trendWindow, QStringLiteral("%1/trend-%2.png").arg(out, tag));
        // The hover text beside a drawn pressure reading two thirds along.
        TrendView* trendView = trendWindow.trendView();
        QwtPlot* pressure = trendView->chart(trend::Pressure);
        const trend::Series& readings = trendView->history().series[trend::Pressure];
        int report = readings.size() * 2 / 3;
        while (report < readings.size() - 1 && std::isnan(readings.v[report]))
            ++report;
        QWidget* canvas = pressure->canvas();
        const QPoint at(static_cast<int>(pressure->canvasMap(QwtPlot::xBottom).transform(readings.t.value(report))) + 3,
                        static_cast<int>(pressure->canvasMap(QwtPlot::yLeft).transform(readings.v.value(report))) + 3);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(canvas->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        settle();
        ok &= save(&trendWindow, QStringLiteral("%1/trend_hover-%2.png").arg(out, tag));
        // The picture "导出图片" writes, with its title.
        const ExportOutcome picture = trendView->writeImage(QStringLiteral("%1/trend_picture-%2.png").arg(out, tag));
        std::printf("%s %s\n", picture.ok ? "saved" : "FAILED", qPrintable(picture.ok ? picture.path : picture.error));
        ok &= picture.ok;
        trendWindow.accept();

        // Two days of reports in the pickers' month: the axis opens on the two days.
        History shortTrend(window.context(), QStringLiteral("2010008"), &window);
        shortTrend.show();
        settle();
        shortTrend.trendButton()->click();
        settle();
        ok &= save(&shortTrend, QStringLiteral("%1/trend_two_days-%2.png").arg(out, tag));
        shortTrend.accept();

        window.display(window.navigationButtons().value(3), 3);
        settle();
        ok &= save(&window, QStringLiteral("%1/alarm_set-%2.png").arg(out, tag));
        window.display(window.navigationButtons().value(4), 4);
        settle();
        ok &= save(&window, QStringLiteral("%1/set-%2.png").arg(out, tag));
        window.set_ui()->table()->scrollToBottom();
        settle();
        ok &= save(&window, QStringLiteral("%1/set_end-%2.png").arg(out, tag));
        // The confirmation of a value: the question and what goes where.
        {
            Set* set = window.set_ui();
            auto* mode = qobject_cast<QComboBox*>(set->table()->cellWidget(set->rowOf(QStringLiteral("work_mode")), 2));
            if (mode)
                mode->setCurrentIndex(mode->count() - 1);
            boxes::setRunner([&](QMessageBox& box) {
                box.show();
                settle();
                ok &= save(&box, QStringLiteral("%1/set_confirm-%2.png").arg(out, tag));
                box.reject();
            });
            if (auto* confirm = qobject_cast<QPushButton*>(
                    set->table()->cellWidget(set->rowOf(QStringLiteral("work_mode")), 3)))
                confirm->click();
            boxes::setRunner({});
            settle();
        }

        // The inventory of the last 7 days, the month-long tank's days below.
        window.display(window.navigationButtons().value(5), 5);
        settle();
        window.inventory_ui()->table()->selectRow(0);
        window.inventory_ui()->showDays(0);
        settle();
        ok &= save(&window, QStringLiteral("%1/inventory-%2.png").arg(out, tag));

        // The about dialog on both pages, the gateway page after a check.
        About about(&log, settings.get(), &que, dir, &window);
        about.show();
        settle();
        ok &= save(&about, QStringLiteral("%1/about-%2.png").arg(out, tag));
        about.pageList()->setCurrentRow(1);
        about.setPollIntervals(24 * 3600 * 1000, 24 * 3600 * 1000);
        about.check_system();
        settings->set(QStringLiteral("DATA"), QStringLiteral("lora_check_result"), QStringLiteral("1"));
        about.pollCheck();
        settle();
        ok &= save(&about, QStringLiteral("%1/about_gateway-%2.png").arg(out, tag));
        about.reject();

        // A flood: every popup opens through the window, as notifications do.
        const int flood = 30;
        addAlarmingInstruments(flood);
        window.display(window.navigationButtons().value(0), 0);
        for (int i = 1; i <= flood; ++i)
            window.windowMessage(WM_REFRESH_ALARM, 30, i);
        settle();
        ok &= save(screen(window), QStringLiteral("%1/alarm_flood-%2.png").arg(out, tag));
        // The list over the page, where the flood is worked.
        site.load(&log);
        window.statusStrip()->poll();
        window.alarmList()->toggle();
        settle();
        ok &= save(screen(window), QStringLiteral("%1/alarm_list-%2.png").arg(out, tag));
        window.alarmList()->closeAllButton()->click();
        window.alarmList()->toggle();
        settle();

        // The concentrator line drops: the strip and every card say so.
        status.setSerial({true, false, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("line hung up")});
        window.statusStrip()->poll();
        settle();
        ok &= save(&window, QStringLiteral("%1/link_down-%2.png").arg(out, tag));
        status.reset();
        AlarmBoard::instance().reset();
        // The next screen size starts from the same station.
        DBUtil::insertOrUpdateOne(QStringLiteral("DELETE FROM realtime_data WHERE product_id LIKE '2030%'"));
        ErrorLog::setInstance(nullptr);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}

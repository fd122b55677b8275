// Saves pictures of the scene monitor, the tank list, the alarm history, an
// alarm popup, the device history window and the trend of 2010001 (with a
// hover text), the alarm settings and configuration pages and the about
// dialog for a program directory that already holds conf/, bin/data.db and
// static/.
//
//   varnel_screenshots <program dir> <width>x<height> <output dir>
//
// The window is laid out for the given desktop size, so one run per screen
// size needs no real screen (offscreen or Xvfb both work).
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>

#include "common/AppPaths.h"
#include <qwt_plot.h>

#include "gui/About.h"
#include "gui/Alarm.h"
#include "gui/History.h"
#include "gui/Main.h"
#include "gui/Set.h"
#include "gui/TrendView.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"

using namespace varnel;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(QWidget* widget, const QString& path)
{
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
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
        Record record{{"product_id", "2010003"},
                      {"alarm_message", QStringLiteral("压力高 液位高 报警")},
                      {"device_name", QStringLiteral("东区 3 号储罐")},
                      {"alarm_field", QStringList{"pressure", "percent"}},
                      {"time", 1717200000},
                      {"pid", "2010003"}};
        Alarm popup(record, settings.get(), &que, &log, &window);
        popup.show();
        settle();
        ok &= save(&popup, QStringLiteral("%1/alarm-%2.png").arg(out, tag));
        popup.closeButton()->click();
        settle();

        // The device history window over the alarm history page, as a card opens it.
        History history(&window, QStringLiteral("2010003"));
        history.show();
        settle();
        ok &= save(&history, QStringLiteral("%1/history-%2.png").arg(out, tag));
        QPixmap screen = window.grab();
        {
            QPainter painter(&screen);
            painter.drawPixmap(history.geometry().topLeft(), history.grab());
        }
        std::printf("saved %s\n", qPrintable(QStringLiteral("%1/history_over_window-%2.png").arg(out, tag)));
        ok &= screen.save(QStringLiteral("%1/history_over_window-%2.png").arg(out, tag));
        history.accept();
        settle();

        // The trend of a month of 2010001 in its history window.
        History trendWindow(&window, QStringLiteral("2010001"));
        trendWindow.show();
        settle();
        trendWindow.trendButton()->click();
        settle();
        ok &= save(&trendWindow, QStringLiteral("%1/trend-%2.png").arg(out, tag));
        // The hover text over the pressure chart, two thirds along.
        QWidget* canvas = trendWindow.trendView()->chart(trend::Pressure)->canvas();
        const QPoint at(canvas->width() * 2 / 3, canvas->height() / 2);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(canvas->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        settle();
        ok &= save(&trendWindow, QStringLiteral("%1/trend_hover-%2.png").arg(out, tag));
        trendWindow.accept();

        window.display(window.navigationButtons().value(3), 3);
        settle();
        ok &= save(&window, QStringLiteral("%1/alarm_set-%2.png").arg(out, tag));
        window.display(window.navigationButtons().value(4), 4);
        settle();
        ok &= save(&window, QStringLiteral("%1/set-%2.png").arg(out, tag));
        window.set_ui()->table()->scrollToBottom();
        settle();
        ok &= save(&window, QStringLiteral("%1/set_end-%2.png").arg(out, tag));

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
        ErrorLog::setInstance(nullptr);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}

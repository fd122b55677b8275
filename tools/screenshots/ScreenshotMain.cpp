// Saves pictures of the scene monitor, the tank list, an alarm popup and a
// flood of alarm popups for a program directory that already holds conf/,
// bin/data.db and static/.
//
//   varnel_screenshots <program dir> <width>x<height> <output dir>
//
// The window is laid out for the given desktop size, so one run per screen
// size needs no real screen (offscreen or Xvfb both work).
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>

#include "common/AppPaths.h"
#include "gui/Alarm.h"
#include "gui/Main.h"
#include "log/ErrorLog.h"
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
                           "temperature_status, media, signal, vessel_type) "
                           "VALUES (?, ?, 'VT-3L', ?, 300, 95, 2, 1.9, 2, -150, 0, 0, 20, 0)"),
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
        settle();

        const QString tag = QStringLiteral("%1x%2").arg(desktop.width()).arg(desktop.height());
        bool ok = save(&window, QStringLiteral("%1/monitor-%2.png").arg(out, tag));
        window.display(window.navigationButtons().value(1), 1);
        settle();
        ok &= save(&window, QStringLiteral("%1/tank_list-%2.png").arg(out, tag));

        // One popup, answered right after the picture (the answer writes the
        // open-popup list back to the copied settings file only).
        // A long name wraps to a second line.
        Record record{{"product_id", "2010003"},
                      {"alarm_message", QStringLiteral("压力高 液位高 报警")},
                      {"device_name", QStringLiteral("南区液化天然气储罐第三号站第七组东侧备用储罐")},
                      {"alarm_field", QStringList{"pressure", "percent"}},
                      {"time", 1717200000},
                      {"pid", "2010003"}};
        Alarm popup(record, settings.get(), &que, &log, &window, window.pictures());
        popup.show();
        settle();
        ok &= save(&popup, QStringLiteral("%1/alarm-%2.png").arg(out, tag));
        popup.closeButton()->click();

        // A flood: every popup opens through the window, as notifications do.
        const int flood = 30;
        addAlarmingInstruments(flood);
        window.display(window.navigationButtons().value(0), 0);
        for (int i = 1; i <= flood; ++i)
            window.windowMessage(WM_REFRESH_ALARM, 30, i);
        settle();
        ok &= save(screen(window), QStringLiteral("%1/alarm_flood-%2.png").arg(out, tag));
        for (Alarm* open : window.openPopups())
            open->closeButton()->click();
        // The next screen size starts from the same station.
        DBUtil::insertOrUpdateOne(QStringLiteral("DELETE FROM realtime_data WHERE product_id LIKE '2030%'"));
        ErrorLog::setInstance(nullptr);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}

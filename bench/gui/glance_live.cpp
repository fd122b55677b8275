// The site at a glance timed as the operator meets it: the station's own
// serial link and processing threads and its main window, shown on the
// platform Qt was started on (Xvfb), against a concentrator played here on a
// pseudo-terminal that the settings name through a symbolic link (so the
// station reopens the same path after a hang-up). Prints "name value" lines.
//
//   glance_live linedown  <WxH> <repeats>
//       the line hung up (the terminal's master closed): milliseconds until
//       the strip's "串口 未连接" is painted; then a new terminal behind the
//       same link, until "串口 正常" is painted again
//   glance_live recovered <WxH> <repeats>
//       an instrument in alarm (pressure above its high threshold) opens its
//       popup; then a normal report: milliseconds from its last byte written
//       until the popup's "已恢复" is painted
//   glance_live stripcost <WxH> <instruments> <seconds> <pairs>
//       the line full of reports (each one sent when the last is answered),
//       the instruments in turn: the window thread's CPU per report with the
//       strip polling as it does and with its timer stopped, in alternating
//       phases; and the cost of one poll called in a loop
//
// glance_live.sh runs it under Xvfb at both screen sizes.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GuiFixture.h"
#include "StationWorkers.h"
#include "common/StationStatus.h"
#include "gui/Alarm.h"
#include "gui/Main.h"
#include "gui/StatusStrip.h"
#include "support/FrameBuilder.h"
#include "support/PtyFixture.h"
#include "support/RecordingCloudGateway.h"

using namespace varnel;
using namespace varnel::test;
using Steady = std::chrono::steady_clock;

namespace {

double msBetween(Steady::time_point a, Steady::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU time of one thread of this process (/proc/self/task/<tid>/schedstat).
double threadCpuMs(pid_t tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble() / 1e6;
}

// Runs the window's event loop until `done` holds (looked at every 2 ms) or
// `timeoutMs` passed; false on the timeout.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void settle(int ms)
{
    runUntil([] { return false; }, ms);
}

// Settles for `ms` and a random part of a strip poll more: a change made in
// step with the last one would meet the strip's timer and the processing
// thread's idle cycle always at the same phase.
void settleOutOfStep(int ms)
{
    settle(ms + int(QRandomGenerator::global()->bounded(StatusStrip::kPollMs)));
}

// The steady time a widget was first painted while `shown` held of it.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<bool()> shown) : m_widget(widget), m_shown(std::move(shown))
    {
        widget->installEventFilter(this);
    }
    ~PaintWatch() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    bool painted() const { return m_painted; }
    Steady::time_point at() const { return m_at; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint && !m_painted && m_shown()) {
            m_painted = true;
            m_at = Steady::now();
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<bool()> m_shown;
    bool m_painted = false;
    Steady::time_point m_at;
};

// The concentrator on a pseudo-terminal, on a thread of its own: sends the
// queued reports one at a time, each when the station has answered the last
// one (or after 1.5 s), at least 30 ms apart, and answers the station's
// commands (alarm output on/off) as a concentrator does.
class Concentrator {
public:
    explicit Concentrator(const QString& link) : m_link(link)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Concentrator()
    {
        m_stop = true;
        m_thread.join();
    }

    // A new terminal behind the link (the first one, or after a hang-up).
    bool plugIn()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pty = std::make_unique<PtyFixture>();
        if (!m_pty->ok())
            return false;
        const QByteArray tmp = QFile::encodeName(m_link + QStringLiteral(".new"));
        ::unlink(tmp.constData());
        if (::symlink(QFile::encodeName(m_pty->slavePath()).constData(), tmp.constData()) != 0)
            return false;
        return ::rename(tmp.constData(), QFile::encodeName(m_link).constData()) == 0;
    }
    // Hangs the line up; the time it did.
    Steady::time_point hangUp()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pty->closeMaster();
        m_queue.clear();
        m_waitingMid = -1;
        return Steady::now();
    }

    void send(const Telemetry& t)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(t);
    }
    size_t queued()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queue.size() + (m_waitingMid >= 0 ? 1 : 0);
    }
    // Reports the station has answered so far.
    quint64 answered() const { return m_answered; }
    // When the last byte of the latest report was written.
    Steady::time_point lastWritten()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastWritten;
    }

private:
    void run()
    {
        QByteArray in;
        while (!m_stop) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_pty && m_pty->ok())
                    step(in);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void step(QByteArray& in)
    {
        in += m_pty->readFor(0);
        // Commands: 40 03 mid b2 "o3" ff arg, answered 60 41 mid ff 00.
        for (int at = 0; (at = in.indexOf("\x40\x03", at)) >= 0 && at + 9 <= in.size();) {
            if (in.mid(at + 4, 4) == QByteArray("\xb2o3\xff", 4)) {
                m_pty->write(QByteArray("\x60\x41", 2) + in.mid(at + 2, 2) + QByteArray("\xff\x00", 2));
                in.remove(at, 9);
            } else {
                ++at;
            }
        }
        const auto now = Steady::now();
        if (m_waitingMid >= 0) {
            const QByteArray mid = u16(quint16(m_waitingMid));
            for (int at = in.indexOf('\x60'); at >= 0 && at + 4 <= in.size(); at = in.indexOf('\x60', at + 1)) {
                if (in.mid(at + 2, 2) == mid) {
                    ++m_answered;
                    m_waitingMid = -1;
                    in.clear();
                    break;
                }
            }
            if (m_waitingMid >= 0 && msBetween(m_lastWritten, now) > 1500)
                m_waitingMid = -1;
        }
        if (in.size() > 4096)
            in = in.right(64);
        if (m_waitingMid < 0 && !m_queue.empty() && msBetween(m_lastWritten, now) >= 30) {
            const quint16 mid = m_nextMid++;
            m_pty->write(telemetryFrame(mid, m_queue.front()));
            m_queue.pop_front();
            m_lastWritten = Steady::now();
            m_waitingMid = mid;
        }
    }

    QString m_link;
    std::mutex m_mutex;
    std::unique_ptr<PtyFixture> m_pty;
    std::deque<Telemetry> m_queue;
    int m_waitingMid = -1;
    quint16 m_nextMid = 1;
    Steady::time_point m_lastWritten;
    std::atomic<quint64> m_answered{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

constexpr quint32 kFirstNumber = 100000;

QString productIdOf(quint32 number)
{
    return QStringLiteral("20%1").arg(number);
}

// Named, online instruments whose pressure alarms above 1.6 MPa.
void addInstruments(GuiFixture& f, int count, int intervalS)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        QVariantMap row = GuiFixture::normalInstrument(productIdOf(kFirstNumber + i), now);
        row["dataup_interval"] = intervalS;
        row["pressure_stand_full"] = 1.6;
        row["pressure_alarm"] = QStringLiteral("0.10,1.60");
        f.addInstrument(row);
    }
}

Telemetry report(quint32 number, qint16 pressure)
{
    Telemetry t;
    t.number = number;
    t.pressure = pressure; // thousandths of a MPa
    return t;
}

QSize parseSize(const QString& text)
{
    const QStringList parts = text.split('x');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}

struct Bench {
    explicit Bench(const QSize& screen, int instruments, int intervalS)
    {
        addInstruments(f, instruments, intervalS);
        link = f.dir.file("/ttyBENCH");
        line = std::make_unique<Concentrator>(link);
        ok = line->plugIn();
        if (!ok)
            return;
        station = std::make_unique<StationWorkers>(f, link);
        window = f.main(screen);
        window->show();
        strip = window->statusStrip();
        serial = qobject_cast<QLabel*>(strip->itemWidget(SerialItem));
    }
    ~Bench()
    {
        station.reset();
        f.destroyMain();
        line.reset();
    }
    bool serialShows(const QString& text) const { return serial->text() == text; }

    CloudGatewayInstaller cloud{std::make_shared<RecordingCloudGateway>()};
    GuiFixture f;
    QString link;
    std::unique_ptr<Concentrator> line;
    std::unique_ptr<StationWorkers> station;
    Main* window = nullptr;
    StatusStrip* strip = nullptr;
    QLabel* serial = nullptr;
    bool ok = false;
};

void printSpread(const char* name, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%s n/a\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    std::printf("%s_min_ms %.1f\n%s_median_ms %.1f\n%s_max_ms %.1f\n%s_mean_ms %.1f\n", name, v.front(), name,
                v[v.size() / 2], name, v.back(), name, sum / double(v.size()));
}

int lineDown(const QSize& screen, int repeats)
{
    Bench b(screen, 3, 5);
    if (!b.ok)
        return 1;
    std::vector<double> down, back;
    const QString ok = QStringLiteral("串口 正常");
    const QString gone = QStringLiteral("串口 未连接");
    // A report first: the line is heard and the cards are live.
    b.line->send(report(kFirstNumber, 800));
    if (!runUntil([&] { return b.serialShows(ok) && b.line->answered() > 0; }, 20000)) {
        std::fprintf(stderr, "the station never answered a report\n");
        return 1;
    }
    settleOutOfStep(1000);
    for (int i = 0; i < repeats; ++i) {
        PaintWatch gonePainted(b.serial, [&] { return b.serialShows(gone); });
        const Steady::time_point cut = b.line->hangUp();
        if (!runUntil([&] { return gonePainted.painted(); }, 10000)) {
            std::fprintf(stderr, "\"%s\" never shown\n", qPrintable(gone));
            return 1;
        }
        down.push_back(msBetween(cut, gonePainted.at()));
        settle(300);
        PaintWatch okPainted(b.serial, [&] { return b.serialShows(ok); });
        const Steady::time_point plugged = Steady::now();
        if (!b.line->plugIn() || !runUntil([&] { return okPainted.painted(); }, 30000)) {
            std::fprintf(stderr, "the station did not reopen the line\n");
            return 1;
        }
        back.push_back(msBetween(plugged, okPainted.at()));
        b.line->send(report(kFirstNumber, 800));
        settleOutOfStep(1000);
    }
    printSpread("line_down_to_shown", down);
    printSpread("line_back_to_shown", back);
    return 0;
}

Alarm* popupOf(Main* w, const QString& productId)
{
    for (Alarm* a : w->openPopups()) {
        if (a->record().value(QStringLiteral("product_id")).toString() == productId)
            return a;
    }
    return nullptr;
}

int recovered(const QSize& screen, int repeats)
{
    Bench b(screen, repeats, 5);
    if (!b.ok)
        return 1;
    std::vector<double> opened, cleared;
    for (int i = 0; i < repeats; ++i) {
        const quint32 number = kFirstNumber + quint32(i);
        const QString pid = productIdOf(number);
        b.line->send(report(number, 1700));
        if (!runUntil([&] { return b.line->queued() == 0; }, 10000))
            return 1;
        const Steady::time_point alarmSent = b.line->lastWritten();
        if (!runUntil([&] { return popupOf(b.window, pid) && popupOf(b.window, pid)->isVisible(); }, 10000)) {
            std::fprintf(stderr, "no popup for %s\n", qPrintable(pid));
            return 1;
        }
        opened.push_back(msBetween(alarmSent, Steady::now()));
        Alarm* popup = popupOf(b.window, pid);
        settleOutOfStep(1000);
        QLabel* label = popup->recoveredLabel();
        PaintWatch painted(label, [&] { return popup->isRecovered() && label->isVisible(); });
        b.line->send(report(number, 800));
        if (!runUntil([&] { return b.line->queued() == 0; }, 10000))
            return 1;
        const Steady::time_point normalSent = b.line->lastWritten();
        if (!runUntil([&] { return painted.painted(); }, 10000)) {
            std::fprintf(stderr, "\"已恢复\" never shown for %s\n", qPrintable(pid));
            return 1;
        }
        cleared.push_back(msBetween(normalSent, painted.at()));
        popup->closeButton()->click();
        settleOutOfStep(300);
    }
    printSpread("alarm_report_to_popup", opened);
    printSpread("normal_report_to_recovered", cleared);
    return 0;
}

int stripCost(const QSize& screen, int instruments, int seconds, int pairs)
{
    // Every instrument reports once per round of the full line; an interval
    // that keeps them all online at about 19 reports a second.
    Bench b(screen, instruments, std::max(60, instruments / 10 * 2));
    if (!b.ok)
        return 1;
    const pid_t windowThread = pid_t(::syscall(SYS_gettid));
    QTimer* poller = b.strip->findChild<QTimer*>();
    if (!poller) {
        std::fprintf(stderr, "the strip has no timer\n");
        return 1;
    }
    quint32 next = 0;
    const auto keepLineFull = [&] {
        while (b.line->queued() < 4) {
            b.line->send(report(kFirstNumber + next, qint16(700 + next % 200)));
            next = (next + 1) % quint32(instruments);
        }
    };
    // Warm-up: every card has been refreshed once.
    QElapsedTimer warm;
    warm.start();
    runUntil(
        [&] {
            keepLineFull();
            return warm.elapsed() > 10000;
        },
        15000);

    double cpu[2] = {}, reports[2] = {};
    for (int round = 0; round < 2 * pairs; ++round) {
        const bool polling = round % 2 == 0;
        if (polling)
            poller->start(StatusStrip::kPollMs);
        else
            poller->stop();
        const double c0 = threadCpuMs(windowThread);
        const quint64 r0 = b.line->answered();
        QElapsedTimer t;
        t.start();
        runUntil(
            [&] {
                keepLineFull();
                return t.elapsed() >= seconds * 1000;
            },
            seconds * 1000 + 1000);
        cpu[polling] += threadCpuMs(windowThread) - c0;
        reports[polling] += double(b.line->answered() - r0);
    }
    poller->start(StatusStrip::kPollMs);
    for (int polling = 1; polling >= 0; --polling) {
        const char* name = polling ? "strip_polling" : "strip_stopped";
        std::printf("%s_reports_per_s %.1f\n", name, reports[polling] / (pairs * seconds));
        std::printf("%s_window_cpu_ms_per_report %.3f\n", name,
                    reports[polling] > 0 ? cpu[polling] / reports[polling] : -1.0);
    }
    // One poll on its own, as the timer calls it (nothing changed: the steady case).
    const int calls = 20000;
    const double c0 = threadCpuMs(windowThread);
    for (int i = 0; i < calls; ++i)
        b.strip->poll();
    const double perPollUs = (threadCpuMs(windowThread) - c0) * 1000.0 / calls;
    std::printf("strip_poll_us %.2f\n", perPollUs);
    const double rate = reports[1] / (pairs * seconds);
    if (rate > 0)
        std::printf("strip_poll_us_per_report %.3f\n", perPollUs * (1000.0 / StatusStrip::kPollMs) / rate);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString what = args.value(1);
    const QSize screen = parseSize(args.value(2, QStringLiteral("1920x1080")));
    if (what == QLatin1String("linedown"))
        return lineDown(screen, args.value(3, QStringLiteral("5")).toInt());
    if (what == QLatin1String("recovered"))
        return recovered(screen, args.value(3, QStringLiteral("8")).toInt());
    if (what == QLatin1String("stripcost"))
        return stripCost(screen, args.value(3, QStringLiteral("1000")).toInt(),
                         args.value(4, QStringLiteral("20")).toInt(), args.value(5, QStringLiteral("3")).toInt());
    std::fprintf(stderr, "usage: glance_live linedown|recovered|stripcost WxH [...] (see the source's head)\n");
    return 2;
}

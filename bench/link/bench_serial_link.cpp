// Serial link figures on a pseudo-terminal with the real clock:
//  (a) CPU of an idle link thread as a share of one core (getrusage), target < 1 %;
//  (b) time from the last byte of a request to the reply, less the 50 ms pause,
//      median, target < 1 ms; for a 48-byte telemetry frame and a 13-byte PUT
//      (which waits out the 5 ms read window, having fewer than 48 bytes).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "support/PtyFixture.h"
#include "support/RecordingCloudGateway.h"

using namespace varnel;
using Clk = std::chrono::steady_clock;

namespace {

double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Stats {
    double median, p90, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

// Milliseconds from the request's last byte to the whole reply, less the pause.
std::vector<double> latencies(test::PtyFixture& pty, const QByteArray& request, int replySize, int n)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> gapUs(1000, 9000);
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(rng)));
        if (!pty.write(request))
            break;
        const auto t0 = Clk::now();
        const QByteArray reply = pty.waitForBytes(replySize, 2000);
        const auto t1 = Clk::now();
        if (reply.size() != replySize) {
            std::fprintf(stderr, "no reply to request %d\n", i);
            break;
        }
        out.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count() - SerialPort::kReplyPauseMs);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int idleSeconds = 30;
    int requests = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--idle-seconds"))
            idleSeconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--requests"))
            requests = std::atoi(argv[i + 1]);
    }

    QTemporaryDir dir;
    test::PtyFixture pty;
    if (!dir.isValid() || !pty.ok()) {
        std::fprintf(stderr, "no temp dir or pty\n");
        return 1;
    }
    auto config = Settings::fromText(QStringLiteral("[DEFAULT]\nmachex = 0a1b2c3d4e5f\n"
                                                    "[SERVER]\nserial_port = %1\nbaudrate = 115200\n")
                                         .arg(pty.slavePath()),
                                     dir.path() + "/config.ini");
    ErrorLog errlog(dir.path() + "/log/error.log");
    DataLog datalog(dir.path() + "/log/data.log", QStringLiteral("D"), 1);
    // Forwards are only recorded: the figures are the link's, not the network's.
    test::CloudGatewayInstaller cloud(std::make_shared<test::RecordingCloudGateway>());
    DataQueue que;
    AlarmQueue aque;
    SerialPort port(config.get(), &que, &aque, &datalog, &errlog, QStringLiteral("serialReader"));
    port.handlers().add(QStringLiteral("post_o2"), [](const QByteArray& p) {
        return p.size() == 44 ? HandlerResult::accepted() : HandlerResult::refused();
    });
    port.handlers().add(QStringLiteral("put_a0"), [](const QByteArray&) { return HandlerResult::accepted(); });
    port.start();

    // (a) idle
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double c0 = cpuSeconds();
    const auto w0 = Clk::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double cpu = cpuSeconds() - c0;
    const double wall = std::chrono::duration<double>(Clk::now() - w0).count();
    std::printf("idle link thread: %.3f s CPU over %.1f s = %.3f %% of one core (target < 1 %%)\n", cpu, wall,
                100.0 * cpu / wall);

    // (b) latency
    QByteArray telemetry = QByteArray::fromHex("40021234b26f32ff00000007");
    telemetry += QByteArray(36, '\x11');
    const QByteArray put = QByteArray::fromHex("40030101b26130ff0000000701");
    const auto t = latencies(pty, telemetry, 9, requests);
    const auto p = latencies(pty, put, 9, requests);
    if (t.empty() || p.empty())
        return 1;
    const Stats st = stats(t);
    const Stats sp = stats(p);
    std::printf(
        "48-byte telemetry -> reply, less 50 ms: median %.3f ms, p90 %.3f ms, max %.3f ms over %zu (target median < 1 ms)\n",
        st.median, st.p90, st.max, t.size());
    std::printf("13-byte PUT -> reply, less 50 ms:       median %.3f ms, p90 %.3f ms, max %.3f ms over %zu\n",
                sp.median, sp.p90, sp.max, p.size());

    port.requestStop();
    port.wait();
    return 0;
}

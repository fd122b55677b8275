// varnel-concentrator-sim: a LoRa concentrator and its tank instruments on a
// pseudo-terminal, for running the station without hardware.
#include "Concentrator.h"
#include "PtyPort.h"
#include "SimConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace varnel::sim;

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

bool parseNumberList(const QString& text, QVector<quint32>& out)
{
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong n = part.trimmed().toULongLong(&ok);
        if (!ok || n > 0xFFFFFFFFull)
            return false;
        out << quint32(n);
    }
    return !out.isEmpty();
}

int fail(const QString& message)
{
    std::fprintf(stderr, "varnel-concentrator-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-concentrator-sim"));

    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Plays a LoRa concentrator and its tank instruments on a pseudo-terminal.\n"
                       "Prints the terminal's path on stdout; point the station's SERVER serial_port at it."));
    cli.addHelpOption();
    const QCommandLineOption config({"c", "config"}, "JSON file with the instruments and behaviour.", "file");
    const QCommandLineOption instruments({"i", "instruments"},
                                         "Instrument numbers, comma separated (product id is 20 + number).", "list");
    const QCommandLineOption interval("interval", "Report interval of every instrument, seconds.", "seconds");
    const QCommandLineOption link("link", "Also create this symbolic link to the terminal.", "path");
    const QCommandLineOption logFile("log", "Append the readable traffic log to this file (default: stderr).", "file");
    const QCommandLineOption selfCheck("self-check", "Result byte of the self-check (0 ok, 1 GPS, 2 LoRa, 3 both).",
                                       "n");
    const QCommandLineOption seed("seed", "Seed of the readings' drift.", "n");
    const QCommandLineOption gap("gap-ms", "Quiet time between frames sent, milliseconds (at least 30).", "ms");
    const QCommandLineOption chance("event-chance", "Chance per report that an abnormal episode starts (0..1).", "p");
    const QCommandLineOption noAnnounce("no-announce", "Do not report thresholds and tank data on first contact.");
    const QCommandLineOption noAck("no-ack", "Do not acknowledge the station's commands.");
    const QCommandLineOption backToBack(
        "back-to-back",
        "Send each report as soon as the previous one is answered, the instruments in turn "
        "(a full line; --gap-ms then defaults to 30). Logs reports/s and reply times every 10 s.");
    const QCommandLineOption baud("baud",
                                  "Line speed the frames leave at, bits per second, as a UART sends them (e.g. 9600; "
                                  "default: as fast as the terminal takes them).",
                                  "bps");
    cli.addOptions({config, instruments, interval, link, logFile, selfCheck, seed, gap, chance, noAnnounce, noAck,
                    backToBack, baud});
    cli.process(app);

    SimConfig cfg = defaultConfig();
    if (cli.isSet(config)) {
        QFile f(cli.value(config));
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(f.fileName(), f.errorString()));
        QString error;
        auto loaded = loadConfigJson(f.readAll(), cfg, &error);
        if (!loaded)
            return fail(QStringLiteral("%1: %2").arg(f.fileName(), error));
        cfg = *loaded;
    }
    if (cli.isSet(instruments)) {
        QVector<quint32> numbers;
        if (!parseNumberList(cli.value(instruments), numbers))
            return fail(QStringLiteral("--instruments wants numbers separated by commas"));
        cfg.instruments.clear();
        for (int i = 0; i < numbers.size(); ++i)
            cfg.instruments << defaultInstrument(numbers[i], i);
    }
    auto intOption = [&](const QCommandLineOption& o, int lo, int hi, int& out) -> bool {
        if (!cli.isSet(o))
            return true;
        bool ok = false;
        const int v = cli.value(o).toInt(&ok);
        if (!ok || v < lo || v > hi)
            return false;
        out = v;
        return true;
    };
    int intervalSec = 0, selfCheckResult = cfg.selfCheckResult, seedValue = int(cfg.seed & 0x7FFFFFFF);
    if (!intOption(interval, 1, 65535, intervalSec))
        return fail(QStringLiteral("--interval wants 1 to 65535 seconds"));
    if (!intOption(selfCheck, 0, 255, selfCheckResult))
        return fail(QStringLiteral("--self-check wants 0 to 255"));
    if (!intOption(seed, 0, 0x7FFFFFFF, seedValue))
        return fail(QStringLiteral("--seed wants a non-negative number"));
    if (cli.isSet(backToBack)) {
        cfg.backToBack = true;
        if (!cli.isSet(gap))
            cfg.gapMs = 30;
    }
    int baudValue = 0;
    if (!intOption(baud, 300, 4000000, baudValue))
        return fail(QStringLiteral("--baud wants 300 to 4000000 bits per second"));
    if (!intOption(gap, 30, 10000, cfg.gapMs))
        return fail(QStringLiteral("--gap-ms wants 30 to 10000"));
    if (cli.isSet(chance)) {
        bool ok = false;
        const double p = cli.value(chance).toDouble(&ok);
        if (!ok || p < 0 || p > 1)
            return fail(QStringLiteral("--event-chance wants 0 to 1"));
        cfg.eventChance = p;
    }
    if (intervalSec > 0) {
        for (InstrumentSetup& s : cfg.instruments) {
            s.intervalSec = intervalSec;
            s.params.remove(QStringLiteral("s0"));
            fillDefaultParams(s);
        }
    }
    cfg.selfCheckResult = quint8(selfCheckResult);
    cfg.seed = quint32(seedValue);
    if (cli.isSet(noAnnounce))
        cfg.announce = false;
    if (cli.isSet(noAck))
        cfg.ackCommands = false;

    FILE* logOut = stderr;
    if (cli.isSet(logFile)) {
        logOut = std::fopen(QFile::encodeName(cli.value(logFile)).constData(), "a");
        if (!logOut)
            return fail(QStringLiteral("cannot open log file %1").arg(cli.value(logFile)));
    }
    auto log = [logOut](const QString& line) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        std::fprintf(logOut, "%s %s\n", qPrintable(stamp), line.toUtf8().constData());
        std::fflush(logOut);
    };

    PtyPort port;
    QString error;
    if (!port.open(&error))
        return fail(error);
    port.setBaud(baudValue);
    if (cli.isSet(link) && !port.createLink(cli.value(link), &error))
        return fail(error);
    std::printf("%s\n", qPrintable(port.slavePath()));
    std::fflush(stdout);

    QStringList who;
    for (const InstrumentSetup& s : cfg.instruments)
        who << QStringLiteral("%1 (every %2 s, level sensor %3)")
                   .arg(s.productId())
                   .arg(s.intervalSec)
                   .arg(s.levelSensorType);
    log(QStringLiteral("== concentrator on %1%2%3; instruments: %4")
            .arg(port.slavePath(), cli.isSet(link) ? QStringLiteral(" (link %1)").arg(cli.value(link)) : QString(),
                 baudValue > 0 ? QStringLiteral(" at %1 baud").arg(baudValue) : QString(),
                 who.join(QStringLiteral(", "))));

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    Concentrator sim(cfg, log);
    QElapsedTimer clock;
    clock.start();
    constexpr qint64 kSummaryEveryMs = 10000;
    // Only while the station holds the line: a line nobody holds reads as
    // hung up, which would wake the notifier without end.
    QSocketNotifier arrived(port.masterFd(), QSocketNotifier::Read);
    arrived.setEnabled(false);
    qint64 nextSummaryMs = kSummaryEveryMs;
    // One step: take what arrived, write what is due. Run every 5 ms and as
    // soon as the station writes, so a reply is taken without delay.
    bool stopped = false;
    const auto step = [&] {
        if (stopped)
            return;
        if (g_stop) {
            stopped = true;
            const Concentrator::Stats& st = sim.stats();
            log(QStringLiteral("== stopping after %1 reports, %2 parameter reports, %3 configurations applied "
                               "(%4 unusable), %5 alarm-on / %6 alarm-off commands, %7 self-checks, %8 mode "
                               "switches, %9 refused, %10 unanswered")
                    // clang-format off
                    .arg(st.telemetrySent).arg(st.parameterReportsSent).arg(st.configsApplied).arg(st.configErrors)
                    .arg(st.alarmOnCommands).arg(st.alarmOffCommands).arg(st.selfChecks).arg(st.modeCommands)
                    .arg(st.notAcceptable).arg(st.replyTimeouts));
            // clang-format on
            const Concentrator::LatencyHistogram& h = st.telemetryReplyMs;
            log(QStringLiteral("== whole run: %1 reports answered, reply p50 %2 p90 %3 p99 %4 max %5 ms")
                    .arg(h.count())
                    .arg(h.percentile(0.5))
                    .arg(h.percentile(0.9))
                    .arg(h.percentile(0.99))
                    .arg(h.max()));
            app.quit();
            return;
        }
        const qint64 now = clock.elapsed();
        sim.setConnected(port.peerOpen(), now);
        arrived.setEnabled(sim.connected());
        if (sim.connected())
            sim.receive(port.readAvailable(), now);
        const QByteArray out = sim.poll(now);
        if (!out.isEmpty()) {
            QString werr;
            if (!port.write(out, &werr))
                log(QStringLiteral("!! %1").arg(werr));
        }
        if (cfg.backToBack && now >= nextSummaryMs) {
            nextSummaryMs = now + kSummaryEveryMs;
            if (sim.connected())
                log(QStringLiteral("== last %1").arg(sim.takeWindowSummary(now)));
        }
    };
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, step);
    QObject::connect(&arrived, &QSocketNotifier::activated, step);
    timer.start(5);
    const int rc = app.exec();
    port.removeLink();
    if (logOut != stderr)
        std::fclose(logOut);
    return rc;
}

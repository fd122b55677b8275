// Feeds a scripted line (LineScript.h) to the real serial link: pieces of
// bytes as its reads deliver them, quiet cycles, stalls and alarm commands,
// with the station's own instrument handlers, on a manual clock. So frame
// parsing, the buffering of partial frames across reads, dispatch, the
// parameter-report table and the concentrator commands all see the bytes.
// Whatever arrives, every report the link queues and every datagram it
// forwards must be one the rest of the station can take; the sanitizers catch
// the rest. Replies go to a pseudo-terminal that nobody answers from.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "LineScript.h"
#include "common/Clock.h"
#include "common/SafeQueue.h"
#include "link/InstrumentHandlers.h"
#include "link/ParameterReportTable.h"
#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "settings/UriTable.h"
#include "support/PtyFixture.h"
#include "support/RecordingCloudGateway.h"

using namespace varnel;

namespace {

const QString kMachex = QStringLiteral("0a1b2c3d4e5f");
constexpr qint64 kStartMs = 1700000000000LL;
// Logs are started afresh after this many inputs, so a long run does not fill the disk.
constexpr int kInputsPerLog = 4096;

[[noreturn]] void fail(const char* what, const QByteArray& detail = {})
{
    std::fprintf(stderr, "serial link fuzz: %s %s\n", what, detail.toHex().constData());
    std::abort();
}

void require(bool ok, const char* what, const QByteArray& detail = {})
{
    if (!ok)
        fail(what, detail);
}

// What every input shares: the line, the folder of the settings file, the
// logs, the cloud.
struct Station {
    Station()
    {
        // Settings write-backs (a version frame, an acknowledgement) sync the
        // file: on tmpfs that costs nothing.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/varnel-fuzz-serial-XXXXXX"));
        require(pty.ok() && dir->isValid(), "no pseudo-terminal or scratch folder");
        CloudGateway::install(gateway);
        newLogs();
    }

    // Every input starts from the same settings.
    std::unique_ptr<Settings> settings() const
    {
        const QString ini = QStringLiteral(
                                "[DEFAULT]\nmachex = %1\nlora_version = none\n"
                                "[DATA]\nlora_check_result = -1\nmode = 0\n"
                                "[SERVER]\nserial_port = %2\nbaudrate = 9600\n")
                                .arg(kMachex, pty.slavePath());
        return Settings::fromText(ini, dir->filePath(QStringLiteral("config.ini")));
    }

    void newLogs()
    {
        errlog.reset();
        datalog.reset();
        const QString errors = dir->filePath(QStringLiteral("error.log"));
        const QString data = dir->filePath(QStringLiteral("data.log"));
        QFile::remove(errors);
        QFile::remove(data);
        errlog = std::make_unique<ErrorLog>(errors);
        datalog = std::make_unique<DataLog>(data, QStringLiteral("D"), 1);
    }

    test::PtyFixture pty;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ErrorLog> errlog;
    std::unique_ptr<DataLog> datalog;
    std::shared_ptr<test::RecordingCloudGateway> gateway = std::make_shared<test::RecordingCloudGateway>();
    int inputs = 0;
};

// Instruments whose number ends in 7 have a value waiting ("s0" = 3600), so
// 2.05 replies with configuration go out too.
std::optional<DownConfig> pendingConfiguration(const QString& productId)
{
    if (productId.endsWith(QLatin1Char('7')))
        return DownConfig{QByteArray::fromHex("733000000e10"), {}};
    return std::nullopt;
}

bool isProductId(const QString& id)
{
    bool ok = false;
    const qulonglong number = id.mid(2).toULongLong(&ok);
    return id.startsWith(QStringLiteral("20")) && ok && number <= 0xFFFFFFFFULL;
}

// A telemetry report carries the gateway's receive time.
void checkTelemetry(const TelemetryReport& r, qint64 fromSeconds, qint64 toSeconds)
{
    require(isProductId(r.productId), "telemetry report without a product id");
    require(r.time >= fromSeconds && r.time <= toSeconds, "telemetry report not stamped with the gateway's time",
            QByteArray::number(r.time));
}

// A parameter report names a known row with a realtime column.
void checkParameter(const ParameterValueReport& r)
{
    require(isProductId(r.productId), "parameter report without a product id");
    require(findParameterReport(r.uri) != nullptr, "parameter report of an unknown uri", r.uri.toUtf8());
    require(findUriColumn(r.uri) != nullptr, "parameter report without its column", r.uri.toUtf8());
    require(r.value.isValid(), "parameter report without a value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Station station;
    if (++station.inputs % kInputsPerLog == 0)
        station.newLogs();

    ManualClock clock(kStartMs);
    const std::unique_ptr<Settings> config = station.settings();
    DataQueue records;
    AlarmQueue commands;
    SerialPort port(config.get(), &records, &commands, station.datalog.get(), station.errlog.get(),
                    QStringLiteral("fuzz"), &clock);
    registerInstrumentHandlers(port.handlers(), &records, station.errlog.get(), pendingConfiguration);

    const auto cycle = [&](const QByteArray* piece) {
        clock.advanceMs(SerialPort::kPollMs);
        if (piece)
            port.runOneCycleOn(*piece);
        else
            port.runOneCycle(); // nothing is written to the line: a quiet cycle
    };
    fuzz::forEachStep(data, size, [&](fuzz::Step step, int n, const QByteArray& bytes) {
        switch (step) {
        case fuzz::Step::Bytes:
            for (int at = 0; at < bytes.size(); at += SerialPort::kReadChunk) {
                const QByteArray piece = bytes.mid(at, SerialPort::kReadChunk);
                cycle(&piece);
            }
            break;
        case fuzz::Step::Quiet:
            for (int i = 0; i <= n; ++i)
                cycle(nullptr);
            break;
        case fuzz::Step::Pause:
            clock.advanceMs(qint64(n) * fuzz::kPauseStepMs);
            cycle(nullptr);
            break;
        case fuzz::Step::Command: {
            Record command;
            command.insert(QStringLiteral("alarm"), n % 8);
            commands.put(command);
            cycle(nullptr);
            break;
        }
        }
        // The replies are not read back here; only keep the line from filling up.
        station.pty.readFor(0);
    });

    // Each accepted telemetry report and PUT is queued once and forwarded once.
    int telemetryRecords = 0;
    int putRecords = 0;
    while (const std::optional<InstrumentReport> r = records.tryTake()) {
        if (const auto* telemetry = std::get_if<TelemetryReport>(&*r)) {
            checkTelemetry(*telemetry, kStartMs / 1000, clock.nowSeconds());
            ++telemetryRecords;
        } else if (const auto* parameter = std::get_if<ParameterValueReport>(&*r)) {
            checkParameter(*parameter);
            putRecords += parameter->uri == QLatin1String("i0") ? 0 : 1;
        } else {
            fail("the handlers queued a report of another kind");
        }
    }
    int telemetryForwards = 0;
    int putForwards = 0;
    for (const QByteArray& d : station.gateway->datagrams()) {
        if (d.size() == 64 && d.startsWith(QByteArray::fromHex("4002")) &&
            d.mid(4, 4) == QByteArray("\xb2"
                                      "05\xff") &&
            d.endsWith(kMachex.toLatin1())) {
            ++telemetryForwards;
        } else {
            require(d.size() > 10 && d.startsWith(QByteArray::fromHex("4003")), "forwarded datagram is no report", d);
            ++putForwards;
        }
    }
    station.gateway->clear();
    require(telemetryRecords == telemetryForwards, "telemetry queued and forwarded a different number of times");
    require(putRecords == putForwards, "parameter reports queued and forwarded a different number of times");
    return 0;
}

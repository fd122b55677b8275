// The serial link thread against a concentrator played on a pseudo-terminal:
// reassembly, classification, dispatch, replies, forwarding, logs, commands,
// and a line that fails for good.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/Clock.h"
#include "common/Hex.h"
#include "common/StationStatus.h"
#include "link/Frame.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "support/FrameBuilder.h"
#include "support/PtyFixture.h"
#include "support/RecordingCloudGateway.h"
#include "support/TempProgramDir.h"

using namespace varnel;
using varnel::test::PtyFixture;
using varnel::test::waitUntil;

namespace {

constexpr int kDeadlineMs = 5000;
const QString kMachex = QStringLiteral("0a1b2c3d4e5f");

using test::hex;
using test::request;
using test::u32;

// A 48-byte telemetry report of `instrument` with message id 0x1234.
QByteArray telemetry(quint32 instrument, char marker = '\xff')
{
    QByteArray payload = u32(instrument);
    for (int i = 0; i < 36; ++i)
        payload += static_cast<char>(0x10 + i);
    QByteArray f = request('\x02', 0x1234, "o2", payload);
    f[7] = marker;
    return f;
}

QByteArray reply(const char* head, const QByteArray& req, int uriLength = 2)
{
    return hex(head) + req.mid(2, 2) + '\xff' + req.mid(5 + uriLength + 1, 4);
}

// A GET (never handled) that every test sends last: its 4.06 must be the next
// thing the station writes, which proves nothing else was answered before it.
const QByteArray kSentinel = request('\x01', 0x7777, "zz", u32(42));
const QByteArray kSentinelReply = hex("60867777ff0000002a");

const QByteArray kConfigBytes = hex("703400003dcccccd");

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        writeConfig(pty.slavePath(), 115200);
        errlog = std::make_unique<ErrorLog>(dir.file("/log/error.log"));
        datalog = std::make_unique<DataLog>(dir.file("/log/data.log"), QStringLiteral("D"), 1);
    }

    void TearDown() override
    {
        if (port) {
            port->requestStop();
            port->wait();
        }
        port.reset();
    }

    void writeConfig(const QString& portName, qint64 baud)
    {
        dir.write("/conf/config.ini", QStringLiteral("[DEFAULT]\nmachex = %1\nlora_version = none\n"
                                                     "[DATA]\nlora_check_result = -1\nmode = 0\n"
                                                     "[SERVER]\nserial_port = %2\nbaudrate = %3\n")
                                          .arg(kMachex, portName)
                                          .arg(baud)
                                          .toUtf8());
        config = Settings::load(dir.file("/conf/config.ini"));
    }

    void makePort(Clock* clock = Clock::system())
    {
        port = std::make_unique<SerialPort>(config.get(), &que, &aque, datalog.get(), errlog.get(),
                                            QStringLiteral("serialReader"), clock);
        auto record = [this](const char* name, const QByteArray& payload) {
            QMutexLocker lock(&callsMutex);
            calls.push_back({QString::fromLatin1(name), payload});
        };
        HandlerTable& h = port->handlers();
        h.add(QStringLiteral("post_o2"), [record](const QByteArray& p) {
            record("post_o2", p);
            if (p.size() != 44 || p.left(4) == u32(8))
                return HandlerResult::refused();
            return HandlerResult::accepted(p.left(4) == u32(9) ? kConfigBytes : QByteArray());
        });
        h.add(QStringLiteral("post_i0"), [record](const QByteArray& p) {
            record("post_i0", p);
            return HandlerResult::accepted();
        });
        h.add(QStringLiteral("put_a0"), [record](const QByteArray& p) {
            record("put_a0", p);
            return HandlerResult::accepted();
        });
        h.add(QStringLiteral("put_p10"), [record](const QByteArray& p) {
            record("put_p10", p);
            return HandlerResult::accepted();
        });
        h.add(QStringLiteral("put_a1"), [record](const QByteArray& p) {
            record("put_a1", p);
            return HandlerResult::refused();
        });
        h.add(QStringLiteral("put_a2"), [record](const QByteArray& p) -> HandlerResult {
            record("put_a2", p);
            throw VarnelError(QStringLiteral("handler blew up"));
        });
    }

    void startPort()
    {
        makePort();
        port->start();
    }

    // The port opened through a link that goes with an unplug(): the freed
    // pty number may be handed to another process by the time of a reopen,
    // which must never be opened instead.
    void makePortThroughLink(Clock* clock)
    {
        ASSERT_TRUE(QFile::link(pty.slavePath(), linkPath()));
        writeConfig(linkPath(), 115200);
        makePort(clock);
    }
    QString linkPath() const { return dir.file("/ttyLINK"); }
    // The device node goes first, as with a real unplug.
    void unplug()
    {
        ASSERT_TRUE(QFile::remove(linkPath()));
        pty.closeMaster();
    }

    QStringList lines(const char* relative) { return dir.readLines(QString::fromLatin1(relative)); }

    bool hasLine(const char* relative, const std::function<bool(const QString&)>& match)
    {
        for (const QString& l : lines(relative))
            if (match(l))
                return true;
        return false;
    }

    // The station has read exactly `buffer` as its receive buffer.
    bool waitForIn(const QByteArray& buffer)
    {
        const QString tail = QStringLiteral(" ==== in:") + toHex(buffer);
        return waitUntil([&] { return hasLine("/log/data.log", [&](const QString& l) { return l.endsWith(tail); }); },
                         kDeadlineMs);
    }

    bool errorLogHas(const QString& text)
    {
        return hasLine("/log/error.log", [&](const QString& l) { return l.contains(text); });
    }

    // Nothing more was answered: the sentinel's reply comes next.
    void expectSentinelNext()
    {
        ASSERT_TRUE(pty.write(kSentinel));
        EXPECT_EQ(toHex(pty.waitForBytes(kSentinelReply.size(), kDeadlineMs)), toHex(kSentinelReply));
    }

    std::vector<std::pair<QString, QByteArray>> handlerCalls()
    {
        QMutexLocker lock(&callsMutex);
        return calls;
    }

    test::TempProgramDir dir;
    PtyFixture pty;
    std::unique_ptr<Settings> config;
    std::unique_ptr<ErrorLog> errlog;
    std::unique_ptr<DataLog> datalog;
    std::shared_ptr<test::RecordingCloudGateway> gateway = std::make_shared<test::RecordingCloudGateway>();
    test::CloudGatewayInstaller installed{gateway};
    DataQueue que;
    AlarmQueue aque;
    std::unique_ptr<SerialPort> port;
    QMutex callsMutex;
    std::vector<std::pair<QString, QByteArray>> calls;
};

enum class Forward { None, AsReceived, Telemetry };

struct Exchange {
    const char* name;
    QByteArray input;
    QByteArray reply; // empty: never answered
    QString logged;   // text an error-log line contains; empty: none expected
    Forward forward;
    const char* handler; // handler that gets the payload; nullptr: none
    int payloadSize;
    bool cloudFails;
};

const QByteArray kPutA0 = request('\x03', 0x0101, "a0", u32(7) + '\x01');
const QByteArray kPutC2 = request('\x03', 0x0102, "c2", u32(7) + '\x01');
const QByteArray kPutA1 = request('\x03', 0x0103, "a1", u32(7) + '\x01');
const QByteArray kPutA2 = request('\x03', 0x0104, "a2", u32(7) + '\x01');
const QByteArray kPutP10 = request('\x03', 0x0105, "p10", u32(7) + hex("000100020003"));
const QByteArray kPutLineBreaks = request('\x03', 0x010a, "\n\n", u32(7) + '\x01');
const QByteArray kPutShort = request('\x03', 0x0106, "a0", hex("000007"));
const QByteArray kGet = request('\x01', 0x0107, "o2", u32(7));
const QByteArray kPostI0 = request('\x02', 0x0108, "i0", u32(7) + '\x01');
const QByteArray kDelete = request('\x04', 0x0109, "a0", u32(7) + '\x01');
const QByteArray kBadOption = hex("40030110b1613000000007");
const QByteArray kBadUri = hex("40030111b2fffeff0000000701");
const QByteArray kPut9 = hex("40030112b26130ff00");
const QByteArray kPut10 = hex("40030113b26130ff0000");
const QByteArray kVersion = QByteArray("D2LoRa-GW v3.1 build");
const QByteArray kAck = hex("60410005ff01");
const QByteArray kStray = hex("0102030405");

const Exchange kExchanges[] = {
    {"GetIsAnswered406", kGet, reply("6086", kGet), QStringLiteral("no  method_name is get_o2"), Forward::None, nullptr,
     0, false},
    {"PutWithoutHandlerIsAnswered406WithInstrumentNumber", kPutC2, reply("6086", kPutC2),
     QStringLiteral("no  method_name is put_c2"), Forward::None, nullptr, 0, false},
    {"LineBreaksInTheUriStayOnOneLogLine", kPutLineBreaks, reply("6086", kPutLineBreaks),
     QStringLiteral(" - no  method_name is put_\\n\\n"), Forward::None, nullptr, 0, false},
    {"AcceptedPutIsAnswered201AndForwardedUnchanged",
     kPutA0,
     reply("6041", kPutA0),
     {},
     Forward::AsReceived,
     "put_a0",
     5,
     false},
    {"RefusedPutIsAnswered406AndNotForwarded", kPutA1, reply("6086", kPutA1), {}, Forward::None, "put_a1", 5, false},
    {"ThreeCharacterUriTakesPayloadFromByteNine",
     kPutP10,
     reply("6041", kPutP10, 3),
     {},
     Forward::AsReceived,
     "put_p10",
     10,
     false},
    // clang-format off
    {"TelemetryIsForwardedAs64BytesThenAnswered204", telemetry(7), reply("6044", telemetry(7)), {},
     Forward::Telemetry, "post_o2", 44, false},
    {"TelemetryWithPendingConfigurationIsAnswered205", telemetry(9),
     reply("6045", telemetry(9)) + kConfigBytes, {}, Forward::Telemetry, "post_o2", 44, false},
    {"RefusedTelemetryIsAnswered406", telemetry(8), reply("6086", telemetry(8)),
     QStringLiteral(" NOT_ACCEPTABLE parse data error:") + toHex(telemetry(8)), Forward::None, "post_o2", 44,
     false},
    {"AcceptedI0IsAnswered204AndNotForwarded", kPostI0, reply("6044", kPostI0), {}, Forward::None, "post_i0", 5,
     false},
    {"UnknownCodeHasNoHandlerName", kDelete, reply("6086", kDelete), QStringLiteral("no  method_name is None"),
     Forward::None, nullptr, 0, false},
    {"UnusableOptionByteIsDropped", kBadOption, {}, QStringLiteral("usable URI"), Forward::None, nullptr, 0,
     false},
    {"UriThatIsNotUtf8IsDropped", kBadUri, {}, QStringLiteral("not valid UTF-8"), Forward::None, nullptr, 0,
     // clang-format on
     false},
    {"TelemetryWithoutPayloadMarkerIsDropped",
     telemetry(7, '\x00'),
     {},
     QStringLiteral("data parse error in:") + toHex(telemetry(7, '\x00')),
     Forward::None,
     nullptr,
     0,
     false},
    {"FailingHandlerIsAnswered406", kPutA2, reply("6086", kPutA2), QStringLiteral("handler blew up"), Forward::None,
     "put_a2", 5, false},
    {"FailingForwardIsAnswered406", kPutA0, reply("6086", kPutA0), QStringLiteral("cloud thread could not start"),
     Forward::AsReceived, "put_a0", 5, true},
    {"VersionFrameIsNotAnswered", kVersion, {}, {}, Forward::None, nullptr, 0, false},
    {"AcknowledgementIsNotAnswered", kAck, {}, {}, Forward::None, nullptr, 0, false},
    // clang-format off
    {"StrayBytesAreDropped", kStray, {}, QStringLiteral(" NOT_ACCEPTABLE count:5 内容为:0102030405"),
     Forward::None, nullptr, 0, false},
    // clang-format on
};

class ExchangeTest : public LinkTest, public ::testing::WithParamInterface<Exchange> {};

} // namespace

TEST_P(ExchangeTest, AnswersLogsAndForwards)
{
    const Exchange& ex = GetParam();
    gateway->failForwards(ex.cloudFails ? QStringLiteral("cloud thread could not start") : QString());
    startPort();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(pty.write(ex.input));
    ASSERT_TRUE(waitForIn(ex.input));
    if (!ex.reply.isEmpty()) {
        EXPECT_EQ(toHex(pty.waitForBytes(ex.reply.size(), kDeadlineMs)), toHex(ex.reply));
    }
    expectSentinelNext();
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    if (!ex.logged.isEmpty()) {
        EXPECT_TRUE(errorLogHas(ex.logged)) << lines("/log/error.log").join('\n').toStdString();
    }
    if (!ex.reply.isEmpty()) {
        EXPECT_TRUE(
            hasLine("/log/data.log", [&](const QString& l) { return l.endsWith(" ==== out:" + toHex(ex.reply)); }));
    }

    const auto calls = handlerCalls();
    if (ex.handler) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, QString::fromLatin1(ex.handler));
        EXPECT_EQ(calls[0].second.size(), ex.payloadSize);
    } else {
        EXPECT_TRUE(calls.empty());
    }

    const QList<QByteArray> datagrams = gateway->datagrams();
    const std::vector<QByteArray> forwards(datagrams.begin(), datagrams.end());
    switch (ex.forward) {
    case Forward::None:
        EXPECT_TRUE(forwards.empty());
        break;
    case Forward::AsReceived:
        ASSERT_EQ(forwards.size(), 1u);
        EXPECT_EQ(toHex(forwards[0]), toHex(ex.input));
        break;
    case Forward::Telemetry: {
        ASSERT_EQ(forwards.size(), 1u);
        const QByteArray& f = forwards[0];
        ASSERT_EQ(f.size(), 64);
        EXPECT_EQ(toHex(f.left(5)), toHex(ex.input.left(5)));
        EXPECT_EQ(f.mid(5, 3), QByteArray("05\xff"));
        EXPECT_EQ(toHex(f.mid(8, 40)), toHex(ex.input.mid(8, 40)));
        const qint64 stamp = static_cast<qint64>(frame::readUint16BE(f, 48)) << 16 | frame::readUint16BE(f, 50);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        EXPECT_EQ(f.mid(52), kMachex.toLatin1());
        // The handler saw the same receive time.
        EXPECT_EQ(toHex(calls[0].second.mid(40)), toHex(f.mid(48, 4)));
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Link, ExchangeTest, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A frame that reaches the station in pieces; each piece is followed by the
// receive buffer the station logs after reading it.
struct Piece {
    QByteArray bytes;
    QByteArray bufferAfter;
};
struct Pieces {
    const char* name;
    std::vector<Piece> pieces;
    QByteArray reply; // empty: never answered
    int notAcceptableLines;
    int o2PayloadSize; // 0: handler not called
};

const QByteArray kT = telemetry(7);
const QByteArray kPutA0Again = request('\x03', 0x0201, "a0", u32(7) + '\x02');

const Pieces kPieces[] = {
    {"TelemetryIn20And28BytesIsOneFrame", {{kT.left(20), kT.left(20)}, {kT.mid(20), kT}}, reply("6044", kT), 0, 44},
    {"TelemetryWithShortFirstPieceIsDropped", {{kT.left(7), kT.left(7)}, {kT.mid(7), kT.mid(7)}}, {}, 2, 0},
    {"PutStartWaitsForItsRest",
     {{kPutA0Again.left(5), kPutA0Again.left(5)}, {kPutA0Again.mid(5), kPutA0Again}},
     reply("6041", kPutA0Again),
     0,
     0},
    {"TwoBytePutHeadWaits",
     {{kPutA0Again.left(2), kPutA0Again.left(2)}, {kPutA0Again.mid(2), kPutA0Again}},
     reply("6041", kPutA0Again),
     0,
     0},
    // The report is taken at its length; the 5 bytes behind it are too few for a start.
    {"TelemetryRunningIntoTheNextFrameIsCutAtItsLength",
     {{kT.left(20), kT.left(20)}, {kT.mid(20) + kT.left(5), kT + kT.left(5)}},
     reply("6044", kT),
     1,
     44},
};

class PiecesTest : public LinkTest, public ::testing::WithParamInterface<Pieces> {};

} // namespace

TEST_P(PiecesTest, ReassemblesOrDrops)
{
    const Pieces& pc = GetParam();
    startPort();
    for (const Piece& p : pc.pieces) {
        ASSERT_TRUE(pty.write(p.bytes));
        ASSERT_TRUE(waitForIn(p.bufferAfter)) << toHex(p.bufferAfter).toStdString();
    }
    if (!pc.reply.isEmpty()) {
        EXPECT_EQ(toHex(pty.waitForBytes(pc.reply.size(), kDeadlineMs)), toHex(pc.reply));
    }
    expectSentinelNext();

    int notAcceptable = 0;
    for (const QString& l : lines("/log/error.log"))
        notAcceptable += l.contains(" NOT_ACCEPTABLE count:") ? 1 : 0;
    EXPECT_EQ(notAcceptable, pc.notAcceptableLines);
    int o2Size = 0;
    for (const auto& c : handlerCalls())
        if (c.first == "post_o2")
            o2Size = c.second.size();
    EXPECT_EQ(o2Size, pc.o2PayloadSize);
}

INSTANTIATE_TEST_SUITE_P(Link, PiecesTest, ::testing::ValuesIn(kPieces),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A telemetry report of `instrument` under its own message id.
QByteArray telemetryWithId(quint32 instrument, quint16 id)
{
    QByteArray f = telemetry(instrument);
    f[2] = static_cast<char>(id >> 8);
    f[3] = static_cast<char>(id & 0xFF);
    return f;
}

struct LineSpeed {
    const char* name;
    qint64 baud;
    int perByteUs; // one 8N1 character at that speed
};

class PacedLineTest : public LinkTest, public ::testing::WithParamInterface<LineSpeed> {};

} // namespace

// Bytes arrive as a UART delivers them, one character time apart. Every frame
// is read whole, whatever the speed: telemetry, a PUT, and the sentinel.
TEST_P(PacedLineTest, EveryFrameIsAnswered)
{
    const LineSpeed& speed = GetParam();
    writeConfig(pty.slavePath(), speed.baud);
    startPort();
    std::vector<QByteArray> frames;
    for (quint16 i = 0; i < 8; ++i)
        frames.push_back(telemetryWithId(100 + i, 0x2000 + i));
    frames.push_back(kPutP10);
    frames.push_back(kPutA0);

    // A stall of the writer as long as the link's quiet time may end a read
    // early: a frame lost then is the machine's doing, not the link's.
    const qint64 quietUs = qint64(SerialPort::readQuietMs(speed.baud)) * 1000;
    int answered = 0;
    for (const QByteArray& f : frames) {
        const qint64 longestGap = pty.writePaced(f, speed.perByteUs);
        ASSERT_GE(longestGap, 0);
        const int uriLength = f.at(4) == '\xb3' ? 3 : 2;
        const QByteArray expected = reply(f.at(1) == '\x02' ? "6044" : "6041", f, uriLength);
        const QByteArray got = pty.waitForBytes(expected.size(), kDeadlineMs);
        if (got != expected && longestGap >= quietUs - 500)
            GTEST_SKIP() << "the writer stalled for " << longestGap << " us; machine too loaded to pace bytes";
        EXPECT_EQ(toHex(got), toHex(expected));
        answered += got == expected ? 1 : 0;
    }
    EXPECT_EQ(answered, int(frames.size()));
    expectSentinelNext();
    int notAcceptable = 0;
    for (const QString& l : lines("/log/error.log"))
        notAcceptable += l.contains("NOT_ACCEPTABLE") ? 1 : 0;
    EXPECT_EQ(notAcceptable, 0) << lines("/log/error.log").join('\n').toStdString();
}

// The concentrator answers a command within the quiet gap behind the next
// frame, bytes paced as a UART sends them: the frame is answered and
// forwarded as the instrument sent it, and the answer is matched.
TEST_P(PacedLineTest, AnswerRightBehindAFrameIsMatched)
{
    const LineSpeed& speed = GetParam();
    writeConfig(pty.slavePath(), speed.baud);
    startPort();
    aque.put(alarmMessage(AlarmCommand::SelfCheck));
    EXPECT_EQ(toHex(pty.waitForBytes(8, kDeadlineMs)), QStringLiteral("40030001b26f34ff"));

    const qint64 longestGap = pty.writePaced(kPutP10 + hex("60410001ff02"), speed.perByteUs);
    ASSERT_GE(longestGap, 0);
    const QByteArray expected = reply("6041", kPutP10, 3);
    const QByteArray got = pty.waitForBytes(expected.size(), kDeadlineMs);
    if (got != expected && longestGap >= qint64(SerialPort::readQuietMs(speed.baud)) * 1000 - 500)
        GTEST_SKIP() << "the writer stalled for " << longestGap << " us; machine too loaded to pace bytes";
    EXPECT_EQ(toHex(got), toHex(expected));
    EXPECT_TRUE(waitUntil([&] { return config->text("DATA", "lora_check_result") == "2"; }, kDeadlineMs));
    expectSentinelNext();

    const auto calls = handlerCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(toHex(calls[0].second), toHex(kPutP10.mid(9)));
    EXPECT_EQ(gateway->datagrams(), QList<QByteArray>{kPutP10});
}

INSTANTIATE_TEST_SUITE_P(Link, PacedLineTest,
                         ::testing::Values(LineSpeed{"Baud9600", 9600, 1042}, LineSpeed{"Baud115200", 115200, 87}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct Split {
    const char* name;
    QByteArray frame;
    int at;
};

class SplitPutTest : public LinkTest, public ::testing::WithParamInterface<Split> {};

const Split kSplits[] = {
    {"A0AfterTwo", kPutA0, 2},    {"A0AfterFive", kPutA0, 5},      {"A0AfterEight", kPutA0, 8},
    {"A0AfterNine", kPutA0, 9},   {"A0AfterTen", kPutA0, 10},      {"A0AfterTwelve", kPutA0, 12},
    {"P10AfterNine", kPutP10, 9}, {"P10AfterEleven", kPutP10, 11}, {"P10AfterFifteen", kPutP10, 15},
};

} // namespace

// A PUT in two pieces with a pause that is short for the line speed (1200
// baud: 3.5 characters are 30 ms) but longer than a fixed 5 ms read: read as
// one frame wherever the cut lies.
TEST_P(SplitPutTest, IsReadWhole)
{
    const Split& split = GetParam();
    constexpr qint64 kBaud = 1200;
    constexpr int kPauseMs = 12;
    writeConfig(pty.slavePath(), kBaud);
    startPort();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(pty.write(split.frame.left(split.at)));
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    const auto paused = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(pty.write(split.frame.mid(split.at)));
    if (paused >= std::chrono::milliseconds(SerialPort::readQuietMs(kBaud) - 2))
        GTEST_SKIP() << "the pause overran the quiet time; machine too loaded";

    const int uriLength = split.frame.at(4) == '\xb3' ? 3 : 2;
    EXPECT_EQ(toHex(pty.waitForBytes(9, kDeadlineMs)), toHex(reply("6041", split.frame, uriLength)));
    ASSERT_TRUE(waitForIn(split.frame));
    expectSentinelNext();
    EXPECT_FALSE(errorLogHas(QStringLiteral("NOT_ACCEPTABLE")));
}

INSTANTIATE_TEST_SUITE_P(Link, SplitPutTest, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

// A telemetry head cut off by line noise is dropped once the line has been
// quiet for longer than a frame takes; the report that follows a second later
// is answered with its own message id. A frame whose rest comes sooner is kept.
TEST_F(LinkTest, StaleFragmentIsDroppedBeforeTheNextReport)
{
    writeConfig(pty.slavePath(), 9600);
    startPort();
    const QByteArray cut = telemetryWithId(7, 0x0badu).left(20);
    ASSERT_TRUE(pty.write(cut));
    ASSERT_TRUE(waitForIn(cut));
    const QString dropped = QStringLiteral(" NOT_ACCEPTABLE count:20 内容为:") + toHex(cut);
    ASSERT_TRUE(waitUntil([&] { return errorLogHas(dropped); }, kDeadlineMs));

    const QByteArray next = telemetryWithId(7, 0x0c01u);
    ASSERT_TRUE(pty.write(next));
    EXPECT_EQ(toHex(pty.waitForBytes(9, kDeadlineMs)), toHex(reply("6044", next)));
    ASSERT_TRUE(waitForIn(next));

    // Well inside the stale time (250 ms at 9600 baud) a frame is still arriving.
    const QByteArray slow = telemetryWithId(8 + 1, 0x0c02u);
    ASSERT_TRUE(pty.write(slow.left(20)));
    ASSERT_TRUE(waitForIn(slow.left(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_TRUE(pty.write(slow.mid(20)));
    EXPECT_EQ(toHex(pty.waitForBytes(9 + kConfigBytes.size(), kDeadlineMs)), toHex(reply("6045", slow) + kConfigBytes));
    expectSentinelNext();

    int notAcceptable = 0;
    for (const QString& l : lines("/log/error.log"))
        notAcceptable += l.contains(" NOT_ACCEPTABLE count:") ? 1 : 0;
    EXPECT_EQ(notAcceptable, 1);
    const auto calls = handlerCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].second.size(), 44);
    EXPECT_EQ(calls[1].second.size(), 44);
}

TEST_F(LinkTest, CommandsGoOutAndTheirAcknowledgementsAreNotAnswered)
{
    startPort();
    aque.put(alarmMessage(AlarmCommand::On));
    EXPECT_EQ(toHex(pty.waitForBytes(9, kDeadlineMs)), QStringLiteral("40030001b26f33ff01"));
    ASSERT_TRUE(pty.write(hex("60410001ff00")));
    ASSERT_TRUE(waitForIn(hex("60410001ff00")));

    aque.put(alarmMessage(AlarmCommand::SelfCheck));
    EXPECT_EQ(toHex(pty.waitForBytes(8, kDeadlineMs)), QStringLiteral("40030002b26f34ff"));
    ASSERT_TRUE(pty.write(hex("60410002ff02")));
    EXPECT_TRUE(waitUntil([&] { return config->text("DATA", "lora_check_result") == "2"; }, kDeadlineMs));

    ASSERT_TRUE(pty.write(kVersion));
    EXPECT_TRUE(waitUntil([&] { return config->text("DEFAULT", "lora_version") == QString::fromLatin1(kVersion); },
                          kDeadlineMs));
    expectSentinelNext();
    EXPECT_TRUE(hasLine("/log/data.log", [](const QString& l) { return l.endsWith(" ==== out:40030001b26f33ff01"); }));
    EXPECT_EQ(Settings::load(dir.file("/conf/config.ini"))->text("DATA", "lora_check_result"), QStringLiteral("2"));
}

TEST_F(LinkTest, ConstructionFailsNamingThePort)
{
    const struct {
        const char* name;
        QString port;
        qint64 baud;
    } cases[] = {
        {"missing device", dir.file("/no-such-tty"), 115200},
        {"not a serial line", dir.file("/conf/config.ini"), 115200},
        {"unsupported baud rate", pty.slavePath(), 12345},
    };
    for (const auto& c : cases) {
        writeConfig(c.port, c.baud);
        try {
            makePort();
            ADD_FAILURE() << c.name << ": opened";
        } catch (const VarnelError& e) {
            EXPECT_TRUE(e.message().contains(c.port)) << c.name << ": " << e.what();
        }
        port.reset();
    }
}

// A converter unplugged for more than a minute and plugged in again, driven
// cycle by cycle on a manual clock; and the same converter missing when the
// station starts (the user unit waits for it): both take one path, tried
// every kReopenDelayMs, logged once and then once a minute, and shown to the
// operator as the link's state.
TEST_F(LinkTest, PortLostOrMissingAtStartIsReopenedWithoutFloodingTheLog)
{
    const struct {
        const char* name;
        bool missingAtStart;
        QStringList firstLines; // what the first error-log lines hold, in order
    } cases[] = {
        {"lost while running", false, {"hung up", "cannot open"}},
        {"missing at start", true, {"cannot open"}},
    };
    const QString repeated =
        QStringLiteral("repeated %1 times").arg(SerialPort::kRepeatReportMs / SerialPort::kReopenDelayMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.file("/log/error.log"));
        errlog = std::make_unique<ErrorLog>(dir.file("/log/error.log"));
        StationStatus::instance().reset();
        const QString link = dir.file("/ttyLINK");
        QFile::remove(link);
        PtyFixture unplugged;
        ASSERT_TRUE(unplugged.ok());
        if (!c.missingAtStart) {
            ASSERT_TRUE(QFile::link(unplugged.slavePath(), link));
        }
        writeConfig(link, 115200);
        ManualClock clock;
        port = std::make_unique<SerialPort>(config.get(), &que, &aque, datalog.get(), errlog.get(),
                                            QStringLiteral("serialReader"), &clock, SerialPort::MissingPort::Wait);
        EXPECT_EQ(StationStatus::instance().snapshot().serial.open, !c.missingAtStart);

        // The device node goes first, as with a real unplug; the freed pty number
        // may be handed to another process, which must never be opened instead.
        QFile::remove(link);
        unplugged.closeMaster();
        for (int i = 0; i < 70 * 200; ++i) { // 70 s of 5 ms cycles
            clock.advanceMs(SerialPort::kPollMs);
            port->runOneCycle();
        }
        const QStringList errs = lines("/log/error.log");
        ASSERT_EQ(errs.size(), c.firstLines.size() + 1) << errs.join('\n').toStdString();
        for (int i = 0; i < c.firstLines.size(); ++i)
            EXPECT_TRUE(errs[i].contains(c.firstLines[i])) << errs[i].toStdString();
        EXPECT_TRUE(errs[c.firstLines.size() - 1].contains(link));
        EXPECT_TRUE(errs.last().contains("cannot open") && errs.last().contains(repeated)) << errs.last().toStdString();
        const StationStatus::Serial down = StationStatus::instance().snapshot().serial;
        EXPECT_TRUE(down.known);
        EXPECT_FALSE(down.open);
        EXPECT_EQ(down.port, link);
        EXPECT_TRUE(down.problem.startsWith("cannot open")) << down.problem.toStdString();

        PtyFixture replugged;
        ASSERT_TRUE(replugged.ok());
        ASSERT_TRUE(QFile::link(replugged.slavePath(), link));
        clock.advanceMs(SerialPort::kReopenDelayMs);
        port->runOneCycle();
        EXPECT_TRUE(errorLogHas(QStringLiteral("reopened")));
        EXPECT_TRUE(StationStatus::instance().snapshot().serial.open);

        ASSERT_TRUE(replugged.write(kSentinel));
        QByteArray got;
        EXPECT_TRUE(waitUntil(
            [&] {
                port->runOneCycle();
                got += replugged.waitForBytes(kSentinelReply.size() - got.size(), 1);
                return got.size() == kSentinelReply.size();
            },
            kDeadlineMs));
        EXPECT_EQ(toHex(got), toHex(kSentinelReply));
        port.reset();
    }
}

// The link's waits (a partial frame going stale, the reopen of a failed
// port) keep their length when the wall clock is set back an hour or
// forward a day meanwhile.
class LinkWallClockStep : public LinkTest, public ::testing::WithParamInterface<qint64> {};

TEST_P(LinkWallClockStep, StaleFragmentAndReopenKeepTheirWaits)
{
    ManualClock clock;
    makePortThroughLink(&clock);
    const auto stepWall = [&] { clock.setMs(clock.nowMs() + GetParam()); };

    const QByteArray cut = telemetryWithId(7, 0x0badu).left(20);
    ASSERT_TRUE(pty.write(cut));
    const QString in = QStringLiteral(" ==== in:") + toHex(cut);
    ASSERT_TRUE(waitUntil(
        [&] {
            port->runOneCycle();
            return hasLine("/log/data.log", [&](const QString& l) { return l.endsWith(in); });
        },
        kDeadlineMs));
    stepWall();
    const QString dropped = QStringLiteral(" NOT_ACCEPTABLE count:20");
    clock.advanceMs(SerialPort::staleFragmentMs(115200));
    port->runOneCycle();
    EXPECT_FALSE(errorLogHas(dropped)) << "dropped before the line was quiet for a frame's time";
    clock.advanceMs(1);
    port->runOneCycle();
    EXPECT_TRUE(errorLogHas(dropped)) << "kept after the line was quiet for longer than a frame's time";

    unplug();
    port->runOneCycle(); // notices the hang-up
    ASSERT_TRUE(errorLogHas(QStringLiteral("hung up")));
    stepWall();
    clock.advanceMs(SerialPort::kReopenDelayMs - 1);
    port->runOneCycle();
    EXPECT_FALSE(errorLogHas(QStringLiteral("cannot open"))) << "reopened too soon";
    clock.advanceMs(1);
    port->runOneCycle();
    EXPECT_TRUE(errorLogHas(QStringLiteral("cannot open"))) << "no reopen after the delay";
}

INSTANTIATE_TEST_SUITE_P(Link, LinkWallClockStep, ::testing::Values(qint64(-3600 * 1000), qint64(86400 * 1000)),
                         [](const auto& info) {
                             return info.param < 0 ? std::string("SetBackOneHour") : std::string("SetForwardOneDay");
                         });

TEST_F(LinkTest, CommandsWaitWhileThePortIsDown)
{
    ManualClock clock;
    makePort(&clock);
    pty.closeMaster();
    port->runOneCycle(); // notices the hang-up
    aque.put(alarmMessage(AlarmCommand::On));
    for (int i = 0; i < 100; ++i)
        port->runOneCycle();
    EXPECT_EQ(aque.size(), 1u);
}

// The device layer the loop relies on.
TEST(SerialDeviceTest, ReadWaitsForTheRestOfAFrameWithinItsWindow)
{
    PtyFixture pty;
    ASSERT_TRUE(pty.ok());
    SerialDevice dev;
    dev.open(pty.slavePath(), 115200);
    const QByteArray frame = telemetry(7);
    ASSERT_TRUE(pty.write(frame.left(3)));
    auto reading = std::async(std::launch::async, [&] { return dev.read(48, 10000); });
    // Only once the first bytes are taken does the rest follow.
    ASSERT_TRUE(waitUntil([&] { return pty.unreadByStation() == 0; }, kDeadlineMs));
    ASSERT_TRUE(pty.write(frame.mid(3)));
    EXPECT_EQ(toHex(reading.get()), toHex(frame));
}

TEST(SerialDeviceTest, ReadReturnsWhatCameWhenTheWindowCloses)
{
    PtyFixture pty;
    ASSERT_TRUE(pty.ok());
    SerialDevice dev;
    dev.open(pty.slavePath(), 115200);
    EXPECT_EQ(dev.read(48, 1), QByteArray());
    ASSERT_TRUE(pty.write(kPutA0));
    ASSERT_TRUE(waitUntil([&] { return dev.bytesWaiting() == kPutA0.size(); }, kDeadlineMs));
    EXPECT_EQ(toHex(dev.read(48, 5)), toHex(kPutA0));
    EXPECT_EQ(dev.bytesWaiting(), 0);
}

// One reader per line: a second station is refused whoever runs it (root
// included), until the first closes the port. A pseudo-terminal is not held
// with TIOCEXCL: the kernel keeps that flag until the master closes, so a
// station killed with kill -9 could not open the line again.
TEST(SerialDeviceTest, PortIsOpenedExclusively)
{
    PtyFixture pty;
    ASSERT_TRUE(pty.ok());
    SerialDevice first;
    first.open(pty.slavePath(), 115200);
    SerialDevice second;
    try {
        second.open(pty.slavePath(), 115200);
        ADD_FAILURE() << "opened twice";
    } catch (const SerialDeviceError& e) {
        EXPECT_EQ(e.reason(), "in use by another station");
        EXPECT_TRUE(e.message().contains(pty.slavePath())) << e.what();
    }
    EXPECT_FALSE(second.isOpen());

    const int probe = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(probe);

    first.close();
    second.open(pty.slavePath(), 115200);
    EXPECT_TRUE(second.isOpen());
}

TEST(SerialDeviceTest, HangUpIsReportedAndWritesFail)
{
    PtyFixture pty;
    ASSERT_TRUE(pty.ok());
    SerialDevice dev;
    dev.open(pty.slavePath(), 115200);
    pty.closeMaster();
    EXPECT_THROW(dev.bytesWaiting(), SerialDeviceError);
    EXPECT_THROW(dev.write(kSentinel), SerialDeviceError);
    EXPECT_EQ(dev.read(48, 1000), QByteArray());
}

// Instrument requests through the real serial link on a pseudo-terminal: the
// exact reply bytes, what is forwarded to the cloud and what reaches the data
// queue. The test drives the link one cycle at a time on a manual clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cctype>
#include <functional>
#include <memory>

#include "support/QueuedReports.h"
#include "common/Clock.h"
#include "link/InstrumentHandlers.h"
#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "support/FrameBuilder.h"
#include "support/PtyFixture.h"
#include "support/RecordingCloudGateway.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using namespace varnel;

void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << b.toHex(' ').toStdString();
}

namespace {

const QByteArray kMachex = "0a1b2c3d4e5f";
constexpr qint64 kNowSeconds = 1700000123;
constexpr quint32 kPlainInstrument = 1234567;                     // 0x0012D687
constexpr quint32 kPendingInstrument = 7654321;                   // 0x0074CBB1
const QByteArray kS0Config = QByteArray::fromHex("733000000e10"); // "s0" = 3600

// The instrument's 40 payload bytes (number first; the rest any readings).
QByteArray telemetryPayload(quint32 number)
{
    test::Telemetry t;
    t.number = number;
    t.sensorType = 1;
    t.az = -1;
    return test::telemetryPayload(t);
}

QByteArray reply(const char* head, quint16 mid, quint32 number, const QByteArray& config = {})
{
    return test::reply(head, mid, test::u32(number), config);
}

class LinkByteExactTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(dir.isValid());
        const QString ini = QStringLiteral(
                                "[DEFAULT]\nmachex = %1\n[SERVER]\nserial_port = %2\nbaudrate = 9600\n[DATA]\n")
                                .arg(QString::fromLatin1(kMachex), pty.slavePath());
        config = Settings::fromText(ini, dir.filePath(QStringLiteral("config.ini")));
        errlog = std::make_unique<ErrorLog>(dir.filePath(QStringLiteral("error.log")), &clock);
        datalog = std::make_unique<DataLog>(dir.filePath(QStringLiteral("data.log")), QStringLiteral("D"), 1, &clock);
        port = std::make_unique<SerialPort>(config.get(), &queue, &alarms, datalog.get(), errlog.get(),
                                            QStringLiteral("serial"), &clock);
        registerInstrumentHandlers(port->handlers(), &queue, errlog.get(), [this](const QString& id) {
            queuedWhenAsked = int(queue.size());
            return id == QStringLiteral("20") + QString::number(kPendingInstrument)
                       ? std::optional<DownConfig>(DownConfig{kS0Config, {}})
                       : std::nullopt;
        });
    }

    void TearDown() override { port.reset(); }

    static QString fileText(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Writes each piece (at most one read, 48 bytes) and runs cycles until
    // the link has read it; returns everything the link wrote back.
    QByteArray exchange(const QList<QByteArray>& pieces)
    {
        for (const QByteArray& piece : pieces) {
            const int logged = fileText(datalog->filePath()).size();
            EXPECT_TRUE(pty.write(piece));
            // The read that takes the piece logs a buffer that ends with it.
            const QString seen = QString::fromLatin1(piece.toHex()) + QLatin1Char('\n');
            const bool read = test::waitUntil(
                [&] {
                    port->runOneCycle();
                    return fileText(datalog->filePath()).mid(logged).contains(seen);
                },
                3000);
            EXPECT_TRUE(read) << "the link never read " << piece.toHex().toStdString();
        }
        port->runOneCycle(); // what the last read left behind its frame
        return pty.readFor(30);
    }

    // One record of `uri` (its value `val` when valid) reached the data
    // queue; none when `uri` is null.
    void expectQueued(const char* uri, const QVariant& val)
    {
        const std::optional<Record> record = test::takeFields(queue);
        if (uri) {
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->value(QStringLiteral("uri")).toString(), QLatin1String(uri));
            if (val.isValid()) {
                EXPECT_EQ(record->value(QStringLiteral("val")), val);
            }
        } else {
            EXPECT_FALSE(record.has_value());
        }
        EXPECT_TRUE(queue.empty());
    }

    test::PtyFixture pty;
    QTemporaryDir dir;
    ManualClock clock{kNowSeconds * 1000};
    std::unique_ptr<Settings> config;
    std::unique_ptr<ErrorLog> errlog;
    std::unique_ptr<DataLog> datalog;
    DataQueue queue;
    AlarmQueue alarms;
    std::shared_ptr<test::RecordingCloudGateway> gateway = std::make_shared<test::RecordingCloudGateway>();
    test::CloudGatewayInstaller installed{gateway};
    std::unique_ptr<SerialPort> port;
    int queuedWhenAsked = -1;
};

struct ExchangeCase {
    const char* name;
    QList<QByteArray> pieces; // as the concentrator sends them
    QByteArray reply;
    QList<QByteArray> forwarded;
    const char* recordUri; // null: nothing reaches the data queue
    QVariant recordVal;    // checked when valid
    const char* logLine;   // expected in the error log when set
};

QByteArray forwardedTelemetry(const QByteArray& frame48)
{
    return frame48.left(5) + "05" + frame48.mid(7, 41) + test::u32(quint32(kNowSeconds)) + kMachex;
}

std::vector<ExchangeCase> exchangeCases()
{
    const QByteArray plain = test::request('\x02', 0x1234, "o2", telemetryPayload(kPlainInstrument));
    const QByteArray pending = test::request('\x02', 0x0102, "o2", telemetryPayload(kPendingInstrument));
    // Reports with 3, 4 and 5 more bytes behind them.
    const QByteArray long51 = test::request('\x02', 0x0a0b, "o2", telemetryPayload(kPlainInstrument) + "\x01\x02\x03");
    const QByteArray long52 = test::request('\x02', 0x0a0d, "o2",
                                            telemetryPayload(kPlainInstrument) + "\xff\xff\xff\xff");
    const QByteArray long53 = test::request('\x02', 0x0a0c, "o2",
                                            telemetryPayload(kPlainInstrument) + "\x01\x02\x03\x04\x05");
    const QByteArray putS0 = test::request('\x03', 0x2001, "s0",
                                           test::u32(kPlainInstrument) + QByteArray::fromHex("0e10"));
    const QByteArray putP10 = test::request('\x03', 0x2002, "p10",
                                            test::u32(kPlainInstrument) + QByteArray::fromHex("000100020003"));
    const QByteArray putK1 = test::request('\x03', 0x2003, "k1", test::u32(kPlainInstrument) + QByteArray(27, 'k'));
    const QByteArray postI0 = test::request('\x02', 0x2004, "i0",
                                            test::u32(kPlainInstrument) + QByteArray::fromHex("01"));
    const QByteArray shortA0 = test::request('\x03', 0x2005, "a0", test::u32(kPlainInstrument));
    const QByteArray putC2 = test::request('\x03', 0x2006, "c2",
                                           test::u32(kPlainInstrument) + QByteArray::fromHex("3f800000"));

    return {
        // clang-format off
        {"48-byte telemetry answered 2.04 and forwarded relabelled", {plain},
         reply("6044", 0x1234, kPlainInstrument), {forwardedTelemetry(plain)}, "o2", {}, nullptr},
        {"pending configuration answered 2.05 with its bytes", {pending},
         reply("6045", 0x0102, kPendingInstrument, kS0Config), {forwardedTelemetry(pending)}, "o2", {}, nullptr},
        {"telemetry in two pieces is one frame", {plain.left(20), plain.mid(20)},
         reply("6044", 0x1234, kPlainInstrument), {forwardedTelemetry(plain)}, "o2", {}, nullptr},
        // clang-format on
        // A report has a fixed length: the bytes behind it are the next piece.
        {"3 bytes behind a report refused apart",
         {long51.left(20), long51.mid(20)},
         reply("6044", 0x0a0b, kPlainInstrument),
         {forwardedTelemetry(long51.left(48))},
         "o2",
         {},
         " NOT_ACCEPTABLE count:3 内容为:010203"},
        {"5 bytes behind a report refused apart",
         {long53.left(20), long53.mid(20)},
         reply("6044", 0x0a0c, kPlainInstrument),
         {forwardedTelemetry(long53.left(48))},
         "o2",
         {},
         " NOT_ACCEPTABLE count:5 内容为:0102030405"},
        // Found by fuzzing: 4 bytes of the next frame once passed for the receive time.
        {"4 bytes behind a report are not its receive time",
         {long52.left(20), long52.mid(20)},
         reply("6044", 0x0a0d, kPlainInstrument),
         {forwardedTelemetry(long52.left(48))},
         "o2",
         {},
         " NOT_ACCEPTABLE count:4 内容为:ffffffff"},
        // clang-format off
        {"PUT s0 answered 2.01 and forwarded unchanged", {putS0},
         reply("6041", 0x2001, kPlainInstrument), {putS0}, "s0", 3600, nullptr},
        {"3-character URI", {putP10},
         reply("6041", 0x2002, kPlainInstrument), {putP10}, "p10", QStringLiteral("1,2,3"), nullptr},
        {"27-byte text parameter", {putK1},
         reply("6041", 0x2003, kPlainInstrument), {putK1}, "k1", QString(27, QLatin1Char('k')), nullptr},
        {"POST i0 answered 2.04, not forwarded", {postI0},
         reply("6044", 0x2004, kPlainInstrument), {}, "i0", 1, nullptr},
        {"PUT a0 without its value refused", {shortA0},
         reply("6086", 0x2005, kPlainInstrument), {}, nullptr, {}, "put_a0"},
        {"URI without a handler", {putC2},
         reply("6086", 0x2006, kPlainInstrument), {}, nullptr, {}, "no  method_name is put_c2"},
        // clang-format on
    };
}

} // namespace

TEST_F(LinkByteExactTest, RequestsAreAnsweredForwardedAndQueuedByteForByte)
{
    for (const ExchangeCase& c : exchangeCases()) {
        SCOPED_TRACE(c.name);
        gateway->clear();
        const QString logBefore = fileText(errlog->filePath());

        EXPECT_EQ(exchange(c.pieces), c.reply);
        EXPECT_EQ(gateway->datagrams(), c.forwarded);

        expectQueued(c.recordUri, c.recordVal);
        if (c.logLine) {
            EXPECT_TRUE(fileText(errlog->filePath()).mid(logBefore.size()).contains(QString::fromUtf8(c.logLine)));
        }
    }
}

TEST_F(LinkByteExactTest, TelemetryRecordCarriesTheGatewayTimeAndIsQueuedBeforeTheLookup)
{
    const QByteArray frame = test::request('\x02', 0x0102, "o2", telemetryPayload(kPendingInstrument));
    EXPECT_EQ(exchange({frame}), reply("6045", 0x0102, kPendingInstrument, kS0Config));
    EXPECT_EQ(queuedWhenAsked, 1);
    const std::optional<Record> record = test::takeFields(queue);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->value(QStringLiteral("product_id")).toString(), QStringLiteral("207654321"));
    EXPECT_EQ(record->value(QStringLiteral("time")).toLongLong(), kNowSeconds);
    EXPECT_EQ(record->value(QStringLiteral("lng")).toString(), QStringLiteral("118.5"));
    EXPECT_EQ(record->value(QStringLiteral("lat")).toString(), QStringLiteral("120.0"));
    EXPECT_EQ(record->value(QStringLiteral("acceleration_xyz")).toString(), QStringLiteral("1,2,-1"));
}

TEST_F(LinkByteExactTest, PendingValueOfTheDatabaseQueueRidesEveryAcknowledgementUntilConfirmed)
{
    test::TempProgramDir programDir;
    test::TestDatabase db(programDir);
    ASSERT_TRUE(
        db.exec(QStringLiteral("INSERT INTO device_config_log (product_id, uri, col_name, val, status, create_time) "
                               "VALUES ('207654321', 's0', 'dataup_interval', ' 3600 ', '1', 1700000000)")));
    registerInstrumentHandlers(port->handlers(), &queue, errlog.get()); // the real lookup

    const QByteArray pending = test::request('\x02', 0x0102, "o2", telemetryPayload(kPendingInstrument));
    const QByteArray plain = test::request('\x02', 0x1234, "o2", telemetryPayload(kPlainInstrument));
    for (int report = 0; report < 2; ++report) {
        SCOPED_TRACE(report);
        EXPECT_EQ(exchange({pending}), reply("6045", 0x0102, kPendingInstrument, kS0Config));
        EXPECT_EQ(exchange({plain}), reply("6044", 0x1234, kPlainInstrument));
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT status FROM device_config_log")).toString(), QStringLiteral("1"));
    EXPECT_EQ(queue.size(), 4u);
}

// The commands of the alarm-command queue on the line, one per cycle.
TEST_F(LinkByteExactTest, CommandsGoOutOncePerIdleCycleAndAlarmOutputIsResentOnce)
{
    const QByteArray on1 = QByteArray::fromHex("40030001b26f33ff01");
    const struct {
        const char* name;
        std::function<void()> before;
        QByteArray written;
    } steps[] = {
        {"first command carries id 1", [&] { alarms.put(alarmMessage(AlarmCommand::On)); }, on1},
        {"no resend at 2 s", [&] { clock.advanceSeconds(2); }, {}},
        {"resent with the same id after more than 2 s", [&] { clock.advanceSeconds(1); }, on1},
        {"never a third time", [&] { clock.advanceSeconds(30); }, {}},
        {"first of two queued commands",
         [&] {
             alarms.put(alarmMessage(AlarmCommand::Off));
             alarms.put(alarmMessage(AlarmCommand::TestMode));
         },
         QByteArray::fromHex("40030002b26f33ff00")},
        {"second one in the next cycle, next id", [] {}, QByteArray::fromHex("40030003b26f35ff01")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        port->runOneCycle();
        EXPECT_EQ(pty.readFor(30), step.written);
    }
    EXPECT_TRUE(alarms.empty());
}

namespace {

// The concentrator's answers to commands in the same read as a frame, in
// front of it or behind it: each answer is matched (its result recorded, no
// resend, no "no response") and the frame handled without the answer's bytes.
struct AnswerCase {
    const char* name;
    QList<AlarmCommand> commands; // sent first, with message ids 1, 2, ...
    QList<QByteArray> pieces;     // then this arrives, as the concentrator sends it
    QByteArray reply;
    QList<QByteArray> forwarded;
    const char* recordUri;   // null: nothing reaches the data queue
    QVariant recordVal;      // checked when valid
    const char* checkResult; // DATA lora_check_result once every time limit has passed
    const char* mode;        // DATA mode
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

QByteArray answer(quint16 mid, quint8 result)
{
    return QByteArray::fromHex("6041") + test::u16(mid) + '\xff' + char(result);
}

std::vector<AnswerCase> answerCases()
{
    const QByteArray plain = test::request('\x02', 0x1234, "o2", telemetryPayload(kPlainInstrument));
    const QByteArray putI1 = test::request('\x03', 0x3001, "i1", test::u32(kPlainInstrument) + "gauge-v2.4");
    // Ends in what an answer to id 9 would be; no command has that id.
    const QByteArray putI1LookAlike = test::request('\x03', 0x3002, "i1",
                                                    test::u32(kPlainInstrument) + "gauge" + answer(9, 2));
    using C = AlarmCommand;
    return {
        // 54 bytes on the line: the first read takes the answer and 42 bytes of the report.
        // clang-format off
        {"answer in front of a report", {C::On}, {answer(1, 0) + plain.left(42), plain.mid(42)},
         reply("6044", 0x1234, kPlainInstrument), {forwardedTelemetry(plain)}, "o2", {}, "-1", "0"},
        {"self-check answered right behind a text parameter report", {C::SelfCheck}, {putI1 + answer(1, 2)},
         reply("6041", 0x3001, kPlainInstrument), {putI1}, "i1", QStringLiteral("gauge-v2.4"), "2", "0"},
        {"mode switch answered right behind a telemetry report", {C::TestMode},
         {plain.left(20), plain.mid(20) + answer(1, 1)},
         reply("6044", 0x1234, kPlainInstrument), {forwardedTelemetry(plain)}, "o2", {}, "-1", "1"},
        {"three answers in one read", {C::On, C::SelfCheck, C::TestMode},
         {answer(1, 0) + answer(2, 2) + answer(3, 1)}, {}, {}, nullptr, {}, "2", "1"},
        {"answer-like payload bytes of no pending command stay in the report", {C::SelfCheck},
         {putI1LookAlike}, reply("6041", 0x3002, kPlainInstrument), {putI1LookAlike}, "i1", {}, "4", "0"},
        // clang-format on
    };
}

class LinkAnswerTest : public LinkByteExactTest, public ::testing::WithParamInterface<AnswerCase> {};

} // namespace

TEST_P(LinkAnswerTest, EveryAnswerIsMatchedAndTheFrameHandledWithoutIt)
{
    const AnswerCase& c = GetParam();
    for (AlarmCommand command : c.commands) {
        alarms.put(alarmMessage(command));
        port->runOneCycle();
        ASSERT_FALSE(pty.readFor(30).isEmpty());
    }

    EXPECT_EQ(exchange(c.pieces), c.reply);
    EXPECT_EQ(gateway->datagrams(), c.forwarded);
    expectQueued(c.recordUri, c.recordVal);

    clock.advanceSeconds(ConcentratorCommands::kSelfCheckGiveUpSeconds + 1);
    port->runOneCycle();
    EXPECT_EQ(pty.readFor(30), QByteArray()) << "an answered command went out again";
    EXPECT_EQ(config->textOr(QStringLiteral("DATA"), QStringLiteral("lora_check_result"), QStringLiteral("-1")),
              QLatin1String(c.checkResult));
    EXPECT_EQ(config->textOr(QStringLiteral("DATA"), QStringLiteral("mode"), QStringLiteral("0")),
              QLatin1String(c.mode));
}

INSTANTIATE_TEST_SUITE_P(Link, LinkAnswerTest, ::testing::ValuesIn(answerCases()), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// A self-check result that cannot be stored (the settings file cannot be
// written back) is logged; the report read with the answer is still answered.
TEST_F(LinkByteExactTest, AnswerThatCannotBeStoredDoesNotCostTheFrameReadWithIt)
{
    ASSERT_TRUE(QDir().mkpath(config->path())); // no file can replace a folder
    const QByteArray put = test::request('\x03', 0x3003, "i1", test::u32(kPlainInstrument) + "gauge-v2.4");
    const struct {
        const char* name;
        QByteArray (*arrival)(const QByteArray& put, const QByteArray& answer);
    } orders[] = {
        {"answer behind", [](const QByteArray& p, const QByteArray& a) { return p + a; }},
        {"answer in front", [](const QByteArray& p, const QByteArray& a) { return a + p; }},
    };
    quint16 id = 1;
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        gateway->clear();
        alarms.put(alarmMessage(AlarmCommand::SelfCheck));
        port->runOneCycle();
        ASSERT_FALSE(pty.readFor(30).isEmpty());

        EXPECT_EQ(exchange({order.arrival(put, answer(id++, 2))}), reply("6041", 0x3003, kPlainInstrument));
        EXPECT_EQ(gateway->datagrams(), QList<QByteArray>{put});
        expectQueued("i1", QStringLiteral("gauge-v2.4"));
    }
    EXPECT_TRUE(fileText(errlog->filePath()).contains(QStringLiteral("could not be written back")));
}

// A line that is never quiet (a report in every cycle) still carries the
// alarm output: the command follows the cycle's reply.
TEST_F(LinkByteExactTest, CommandGoesOutOnALineBusyWithReports)
{
    const QByteArray plain = test::request('\x02', 0x1234, "o2", telemetryPayload(kPlainInstrument));
    alarms.put(alarmMessage(AlarmCommand::On));
    EXPECT_EQ(exchange({plain}), reply("6044", 0x1234, kPlainInstrument) + QByteArray::fromHex("40030001b26f33ff01"));
    EXPECT_TRUE(alarms.empty());
}

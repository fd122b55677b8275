// The concentrator command state: ids, slots, resend, self-check time limit,
// acknowledgements and the version frame, on a manual clock.
#include <gtest/gtest.h>

#include <QFile>
#include <vector>

#include "common/Clock.h"
#include "common/Hex.h"
#include "link/ConcentratorCommands.h"
#include "settings/Settings.h"
#include "support/TempProgramDir.h"

using namespace varnel;

namespace {

const char* kConfig =
    "[DEFAULT]\n"
    "machex = 0a1b2c3d4e5f\n"
    "lora_version = none\n"
    "[DATA]\n"
    "lora_check_result = -1\n"
    "mode = 0\n"
    "[SERVER]\n"
    "serial_port = /dev/null\n"
    "baudrate = 115200\n";

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

// One step of a scenario.
struct Step {
    enum Kind { Queue, Cycle, Advance, StepWall, Ack, SentSoFar } kind;
    int a = 0; // alarm value / seconds / message id
    int b = 0; // result byte of an acknowledgement
};
// clang-format off
Step queue(int alarm) { return {Step::Queue, alarm}; }
Step cycle() { return {Step::Cycle}; }
Step advance(int seconds) { return {Step::Advance, seconds}; }
// The wall clock set by NTP or an operator: no time passes.
Step stepWall(int seconds) { return {Step::StepWall, seconds}; }
Step ack(int id, int result) { return {Step::Ack, id, result}; }
Step sentSoFar(int frames) { return {Step::SentSoFar, frames}; }
// clang-format on

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<const char*> sent; // frames written to the port, in order (hex)
    const char* checkResult;       // DATA lora_check_result afterwards
    const char* mode;              // DATA mode afterwards
};

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("/conf/config.ini", kConfig);
        config = Settings::load(dir.file("/conf/config.ini"));
        commands = std::make_unique<ConcentratorCommands>(config.get(), &aque, &clock,
                                                          [this](const QByteArray& b) { sent.push_back(toHex(b)); });
    }

    // What a fresh load of the file says: the change was written back.
    QString stored(const char* section, const char* key)
    {
        return Settings::load(dir.file("/conf/config.ini"))
            ->text(QString::fromLatin1(section), QString::fromLatin1(key));
    }

    void run(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            switch (s.kind) {
            case Step::Queue:
                aque.put(alarmMessage(static_cast<AlarmCommand>(s.a)));
                break;
            case Step::Cycle:
                commands->commandStep();
                break;
            case Step::Advance:
                clock.advanceSeconds(s.a);
                break;
            case Step::StepWall:
                clock.setSeconds(clock.nowSeconds() + s.a);
                break;
            case Step::SentSoFar:
                EXPECT_EQ(sent.size(), static_cast<size_t>(s.a));
                break;
            case Step::Ack: {
                QByteArray f = hex("6041");
                f += static_cast<char>(s.a >> 8);
                f += static_cast<char>(s.a & 0xFF);
                f += '\xff';
                f += static_cast<char>(s.b);
                commands->handleAcknowledgement(f);
                break;
            }
            }
        }
    }

    test::TempProgramDir dir;
    std::unique_ptr<Settings> config;
    AlarmQueue aque;
    ManualClock clock;
    std::vector<QString> sent;
    std::unique_ptr<ConcentratorCommands> commands;
};

const char* kOn1 = "40030001b26f33ff01";
const char* kOff2 = "40030002b26f33ff00";

const Scenario kScenarios[] = {
    {"FirstCommandCarriesIdOne", {queue(1), cycle()}, {kOn1}, "-1", "0"},
    {"AlarmOnResentOnceAfterMoreThanTwoSeconds",
     {queue(1), cycle(), advance(2), cycle(), advance(1), cycle(), advance(5), cycle(), cycle()},
     {kOn1, kOn1},
     "-1",
     "0"},
    {"AcknowledgedAlarmOnIsNotResent", {queue(1), cycle(), ack(1, 0), advance(5), cycle()}, {kOn1}, "-1", "0"},
    {"OffWhileOnPendingOnlyOffIsResent",
     {queue(1), cycle(), queue(0), cycle(), advance(3), cycle(), advance(3), cycle()},
     {kOn1, kOff2, kOff2},
     "-1",
     "0"},
    {"OnAfterOffReplacesThePendingOff",
     {queue(0), cycle(), queue(1), cycle(), advance(3), cycle(), cycle()},
     {"40030001b26f33ff00", "40030002b26f33ff01", "40030002b26f33ff01"},
     "-1",
     "0"},
    {"AcknowledgementAfterTheResendChangesNothing",
     {queue(1), cycle(), advance(3), cycle(), ack(1, 0), advance(3), cycle()},
     {kOn1, kOn1},
     "-1",
     "0"},
    {"SelfCheckResultIsStored", {queue(2), cycle(), ack(1, 2)}, {"40030001b26f34ff"}, "2", "0"},
    {"UnansweredSelfCheckGivesFourAfterMoreThanTenSeconds",
     {queue(2), cycle(), advance(10), cycle()},
     {"40030001b26f34ff"},
     "-1",
     "0"},
    {"UnansweredSelfCheckGivesFour", {queue(2), cycle(), advance(11), cycle()}, {"40030001b26f34ff"}, "4", "0"},
    {"LaterCommandRestartsTheSelfCheckCount",
     {queue(2), cycle(), advance(9), queue(3), cycle(), advance(9), cycle()},
     {"40030001b26f34ff", "40030002b26f35ff00"},
     "-1",
     "0"},
    {"AcknowledgementWithForeignIdChangesNothing",
     {queue(2), cycle(), ack(7, 1), advance(11), cycle()},
     {"40030001b26f34ff"},
     "4",
     "0"},
    {"TestModeAcknowledgedStoresMode", {queue(4), cycle(), ack(1, 1)}, {"40030001b26f35ff01"}, "-1", "1"},
    {"UnansweredModeIsNeitherResentNorTimedOut",
     {queue(3), cycle(), advance(30), cycle(), cycle()},
     {"40030001b26f35ff00"},
     "-1",
     "0"},
    {"TwoQueuedCommandsGoOutInTwoCyclesWithConsecutiveIds",
     {queue(1), queue(0), cycle(), sentSoFar(1), cycle()},
     {kOn1, kOff2},
     "-1",
     "0"},
    {"OutOfRangeValueSendsNothingButUsesAnIdAndRestartsTheCount",
     {queue(1), cycle(), advance(2), queue(9), cycle(), advance(2), cycle(), queue(0), cycle()},
     {kOn1, "40030003b26f33ff00"},
     "-1",
     "0"},
    {"NothingQueuedSendsNothing", {cycle(), advance(20), cycle()}, {}, "-1", "0"},
    {"WallClockSetBackDoesNotHoldTheResend",
     {queue(1), cycle(), stepWall(-3600), advance(3), cycle()},
     {kOn1, kOn1},
     "-1",
     "0"},
    {"WallClockSetForwardDoesNotHastenTheResend",
     {queue(1), cycle(), stepWall(86400), cycle(), advance(2), cycle()},
     {kOn1},
     "-1",
     "0"},
    {"WallClockSetBackDoesNotHoldTheSelfCheckLimit",
     {queue(2), cycle(), stepWall(-3600), advance(11), cycle()},
     {"40030001b26f34ff"},
     "4",
     "0"},
    {"WallClockSetForwardDoesNotEndTheSelfCheckEarly",
     {queue(2), cycle(), stepWall(86400), advance(10), cycle()},
     {"40030001b26f34ff"},
     "-1",
     "0"},
};

class CommandScenario : public CommandsTest, public ::testing::WithParamInterface<Scenario> {};

} // namespace

TEST_P(CommandScenario, SendsAndStores)
{
    const Scenario& sc = GetParam();
    run(sc.steps);
    std::vector<QString> expected;
    for (const char* f : sc.sent)
        expected.push_back(QString::fromLatin1(f));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(stored("DATA", "lora_check_result"), QString::fromLatin1(sc.checkResult));
    EXPECT_EQ(stored("DATA", "mode"), QString::fromLatin1(sc.mode));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandFrames, EveryAlarmValueHasItsFrame)
{
    const struct {
        int alarm;
        const char* frame;
    } cases[] = {
        {0, "4003abcdb26f33ff00"},
        {1, "4003abcdb26f33ff01"},
        {2, "4003abcdb26f34ff"},
        {3, "4003abcdb26f35ff00"},
        {4, "4003abcdb26f35ff01"},
        {5, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toHex(ConcentratorCommands::commandFrame(c.alarm, 0xABCD)), QString::fromLatin1(c.frame))
            << "alarm " << c.alarm;
}

TEST_F(CommandsTest, MessageIdWrapsFrom65535ToZero)
{
    commands->setNextMessageId(65535);
    run({queue(1), cycle(), queue(0), cycle()});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], QStringLiteral("4003ffffb26f33ff01"));
    EXPECT_EQ(sent[1], QStringLiteral("40030000b26f33ff00"));
    EXPECT_EQ(commands->nextMessageId(), 1);
}

TEST_F(CommandsTest, LongerAcknowledgementIsReadTheSameWay)
{
    run({queue(2), cycle()});
    commands->handleAcknowledgement(hex("60410001ff03deadbeef"));
    EXPECT_EQ(stored("DATA", "lora_check_result"), QStringLiteral("3"));
    EXPECT_FALSE(commands->pending(ConcentratorCommands::Slot::ManCheck));
}

TEST_F(CommandsTest, VersionFrameIsStoredWhole)
{
    const QByteArray frame = QByteArray("D2-LoRa-GW V1.2.3 ab");
    ASSERT_EQ(frame.size(), 20);
    commands->handleVersionFrame(frame);
    EXPECT_EQ(stored("DEFAULT", "lora_version"), QString::fromLatin1(frame));
}

TEST_F(CommandsTest, VersionFrameThatIsNotUtf8IsRefusedAndKeepsTheOldValue)
{
    QByteArray frame = QByteArray("D2") + QByteArray(18, '\xfe');
    EXPECT_ANY_THROW(commands->handleVersionFrame(frame));
    EXPECT_EQ(stored("DEFAULT", "lora_version"), QStringLiteral("none"));
}

TEST_F(CommandsTest, UnwritableSettingsFileFailsOnceNotEveryCycle)
{
    run({queue(2), cycle()});
    // Write-back goes through a temporary file beside the target: a missing directory makes it fail.
    QFile::remove(dir.file("/conf/config.ini"));
    ASSERT_TRUE(QDir(dir.file("/conf")).removeRecursively());
    clock.advanceSeconds(11);
    EXPECT_ANY_THROW(commands->commandStep());
    EXPECT_NO_THROW(commands->commandStep());
    EXPECT_EQ(config->text(QStringLiteral("DATA"), QStringLiteral("lora_check_result")), QStringLiteral("4"));
}

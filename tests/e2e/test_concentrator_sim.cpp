// The simulated concentrator must speak the station's wire format exactly, or
// the end-to-end run proves nothing: these tests pin the frames it writes, the
// configuration it decodes, its pacing and its answers to commands.
#include "Concentrator.h"
#include "PtyPort.h"
#include "SimConfig.h"
#include "SimInstrument.h"
#include "SimProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace varnel::sim;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

quint16 be16(const QByteArray& b, int at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

quint32 be32(const QByteArray& b, int at)
{
    return (quint32(be16(b, at)) << 16) | be16(b, at + 2);
}

double beF64(const QByteArray& b, int at)
{
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | quint8(b[at + i]);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

QByteArray f32(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    QByteArray out;
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((bits >> s) & 0xFF));
    return out;
}

// ---------------------------------------------------------------- wire format

TEST(SimTelemetryFrame, FieldsSitAtTheStationsOffsets)
{
    Telemetry t;
    t.number = 2012345678u - 2000000000u; // product id 2012345678
    t.levelSensorType = 3;
    t.levelRaw = 750;
    t.percentRaw = 653;
    t.pressureRaw = kMissing;
    t.temperatureRaw = -215;
    t.accX = -1;
    t.accY = 2;
    t.accZ = -128;
    t.cnt = 0xBEEF;
    t.lng = 118.5;
    t.lat = 32.25;
    t.speed = 1.5f;
    t.signal = 200;

    const QByteArray f = telemetryFrame(0x1234, t);
    ASSERT_EQ(f.size(), kTelemetryFrameSize);
    EXPECT_EQ(f.left(8), hex("40 02 12 34 b2 6f 32 ff"));
    const QByteArray p = f.mid(8);
    EXPECT_EQ(be32(p, 0), t.number);
    EXPECT_EQ(quint8(p[5]), 3);
    EXPECT_EQ(qint16(be16(p, 6)), 750);
    EXPECT_EQ(qint16(be16(p, 8)), 653);
    EXPECT_EQ(qint16(be16(p, 10)), -32768);
    EXPECT_EQ(qint16(be16(p, 12)), -215);
    EXPECT_EQ(p.mid(14, 3), hex("ff 02 80"));
    EXPECT_EQ(be16(p, 17), 0xBEEF);
    EXPECT_DOUBLE_EQ(beF64(p, 19), 118.5);
    EXPECT_DOUBLE_EQ(beF64(p, 27), 32.25);
    EXPECT_EQ(p.mid(35, 4), f32(1.5f));
    EXPECT_EQ(quint8(p[39]), 200);
}

TEST(SimFrames, CommandAckAndRequestLayout)
{
    EXPECT_EQ(commandAck(0x0001, 2), hex("60 41 00 01 ff 02"));
    EXPECT_EQ(requestFrame(kCodePut, 0xABCD, "p10", hex("00 00 00 07")), hex("40 03 ab cd b3 70 31 30 ff 00 00 00 07"));

    // What the station writes: commands, and replies with and without payload.
    // clang-format off
    struct Case { const char* bytes; bool ok; quint8 type; quint8 code; quint16 mid; const char* uri; const char* payload; };
    // clang-format on
    const Case cases[] = {
        {"40 03 00 01 b2 6f 33 ff 01", true, 0x40, 0x03, 0x0001, "o3", "01"},
        {"40 03 ff ff b2 6f 34 ff", true, 0x40, 0x03, 0xFFFF, "o4", ""},
        {"60 44 12 34 ff 00 00 03 e9", true, 0x60, 0x44, 0x1234, "", "00 00 03 e9"},
        {"60 45 12 34 ff 00 00 03 e9 73 30 00 00 0e 10", true, 0x60, 0x45, 0x1234, "", "00 00 03 e9 73 30 00 00 0e 10"},
        {"60 86 00 07", true, 0x60, 0x86, 0x0007, "", ""},
        {"40 03 00 01 b5 6f 33 ff 01", false, 0, 0, 0, "", ""}, // no Uri-Path option
        {"40 03 00 01 b2 6f 33 00 01", false, 0, 0, 0, "", ""}, // no payload marker
        {"60 44 12", false, 0, 0, 0, "", ""},
        {"44 32 2d 53", false, 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto f = parseFrame(hex(c.bytes));
        ASSERT_EQ(f.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(f->type, c.type);
        EXPECT_EQ(f->code, c.code);
        EXPECT_EQ(f->mid, c.mid);
        EXPECT_EQ(f->uri, QString(c.uri));
        EXPECT_EQ(f->payload, hex(c.payload));
    }
}

// The configuration bytes the station puts after the instrument number.
TEST(SimConfigDecode, DecodesEachLayoutOrSaysWhyNot)
{
    struct Case {
        const char* bytes;
        const char* uri;
        const char* display;
        bool restart;
    };
    const QByteArray p4 = hex("70 34 00 00") + f32(0.1f) + f32(1.6f);
    const QByteArray c1 = hex("63 31 00 00") + f32(50.0f) + f32(200.0f) + f32(180.5f);
    const QByteArray m1 = hex("6d 31 00 00") + f32(1.2f);
    const QByteArray d3 = hex("64 33 00 00") + f32(1) + f32(2) + f32(3) + f32(4) + f32(0.125f);
    const Case ok[] = {
        {"73 30 00 00 0e 10", "s0", "3600", false},
        {"61 30 00 00 01", "a0", "1", false},
        {"76 31 00 00 00 01 86 a0", "v1", "100000", false},
        {"67 31 00 00 05", "g1", "5", false},
        {"76 32 00 00 00 00 07 6c", "v2", "1900", false},
        {"64 32 00 00 42 c8 00 00", "d2", "100", false},
        {"6c 36 00 00 0a 5a", "l6", "10,90", false},
        {"74 34 00 00 ff ec 00 3c", "t4", "-20,60", false},
        {"70 31 30 00 00 01 00 02 00 03", "p10", "1,2,3", false},
        {"74 32 00 00 00 01 00 02 00 03 ff ff", "t2", "1,2,3,65535", false},
        {"69 31 00 00 31 30 2e 30 2e 30 2e 35 2c 35 36 38 33", "i1", "10.0.0.5,5683", false},
        {"30 31 00 00", "01", "", true},
    };
    for (const Case& c : ok) {
        SCOPED_TRACE(c.bytes);
        const ConfigDecode d = decodeConfig(hex(c.bytes));
        ASSERT_TRUE(d.item) << qPrintable(d.error);
        EXPECT_EQ(d.item->uri, QString(c.uri));
        EXPECT_EQ(d.item->restart, c.restart);
        if (!c.restart) {
            EXPECT_EQ(d.item->value.display(), QString(c.display));
        }
    }
    struct Float {
        QByteArray bytes;
        const char* display;
    };
    for (const Float& c :
         {Float{p4, "0.1,1.6"}, Float{c1, "50,200,180.5"}, Float{m1, "1.2"}, Float{d3, "1,2,3,4,0.125"}}) {
        const ConfigDecode d = decodeConfig(c.bytes);
        ASSERT_TRUE(d.item) << qPrintable(d.error);
        EXPECT_EQ(d.item->value.display(), QString(c.display));
    }

    const char* bad[] = {
        "73 30 00",                   // shorter than the URI field
        "73 00 30 00 0e 10",          // padding inside the URI
        "00 00 00 00 01",             // no URI
        "6c 36 00 00 0a",             // l6 needs two bytes
        "74 34 00 00 00 01 00 02 00", // t4 needs four
        "73 30 00 00",                // a single value without bytes
        "73 30 00 00 01 02 03",       // three bytes fit no single value
        "67 31 00 00 00 05",          // g1 is kept in one byte, not two
        "76 32 00 00 07 6c",          // v2 is kept in four bytes
        "73 30 00 00 00 00 0e 10",    // s0 is kept in two bytes
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        const ConfigDecode d = decodeConfig(hex(b));
        EXPECT_FALSE(d.item);
        EXPECT_FALSE(d.error.isEmpty());
    }
}

// A parameter report must be as long as the station's handler of that URI
// needs, with the value where it reads it.
TEST(SimParameterReport, PayloadHasTheLengthTheStationNeeds)
{
    struct Case {
        const char* uri;
        const char* text;
        int payloadBytes;
        const char* valueHex;
    };
    const Case cases[] = {
        {"a0", "1", 5, "01"},
        {"m0", "300", 5, "ff"}, // clamped to the byte
        {"s0", "3600", 6, "0e 10"},
        {"v2", "2400", 8, "00 00 09 60"},
        {"s8", "5", 8, "00 00 00 05"},
        {"l6", "10,90", 6, "0a 5a"},
        {"t4", "-20,60", 8, "ff ec 00 3c"},
        {"p2", "1,2,3", 10, "00 01 00 02 00 03"},
        {"t2", "1,2,3,4", 12, "00 01 00 02 00 03 00 04"},
        {"i0", "1", 5, "01"},
        {"i1", "10.0.0.5,5683", 17, "31 30 2e 30 2e 30 2e 35 2c 35 36 38 33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto v = parseParamText(c.uri, c.text);
        ASSERT_TRUE(v);
        const QByteArray p = parameterPayload(1001, c.uri, *v);
        EXPECT_EQ(p.size(), c.payloadBytes);
        EXPECT_EQ(be32(p, 0), 1001u);
        EXPECT_EQ(p.mid(4), hex(c.valueHex));
    }
    struct Floats {
        const char* uri;
        const char* text;
        int payloadBytes;
    };
    for (const Floats& c :
         {Floats{"d2", "100", 8}, Floats{"m1", "1.2", 8}, Floats{"p4", "0.1,1.6", 12}, Floats{"p13", "0.1,1.6", 12},
          Floats{"c1", "50,200,180", 16}, Floats{"d3", "1,2,3,4,5", 24}}) {
        SCOPED_TRACE(c.uri);
        const auto v = parseParamText(c.uri, c.text);
        ASSERT_TRUE(v);
        const QByteArray p = parameterPayload(7, c.uri, *v);
        ASSERT_EQ(p.size(), c.payloadBytes);
        for (int i = 0; i < v->numbers.size(); ++i)
            EXPECT_EQ(p.mid(4 + 4 * i, 4), f32(float(v->numbers[i])));
    }
    // k1 is a fixed 27-byte text; blanks pad it so the value trims back.
    const QByteArray k1 = parameterPayload(7, "k1", *parseParamText("k1", "abc"));
    ASSERT_EQ(k1.size(), 31);
    EXPECT_EQ(k1.mid(4), QByteArray("abc").leftJustified(27, ' '));

    EXPECT_EQ(parameterReport(0x0102, 1001, "i0", *parseParamText("i0", "1")).left(8), hex("40 02 01 02 b2 69 30 ff"));
    EXPECT_EQ(parameterReport(0x0102, 1001, "p10", *parseParamText("p10", "1,2,3")).left(9),
              hex("40 03 01 02 b3 70 31 30 ff"));
}

// ---------------------------------------------------------------- instruments

InstrumentSetup quietSetup(quint32 number, int sensorType)
{
    InstrumentSetup s = defaultInstrument(number, 0);
    s.levelSensorType = sensorType;
    s.firstEventReport = 0;
    s.level = 60;
    return s;
}

TEST(SimInstrument, ReadingsDriftPlausiblyAndGasIsDrawn)
{
    for (int type : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(type);
        Instrument ins(quietSetup(1001, type), 7, 0.0);
        double first = 0, last = 0;
        for (int i = 0; i < 60; ++i) {
            const Telemetry t = ins.nextReport();
            const double percent = t.percentRaw / 10.0;
            if (i == 0)
                first = percent;
            last = percent;
            EXPECT_EQ(t.cnt, i + 1);
            EXPECT_NE(t.levelRaw, kMissing);
            EXPECT_GT(t.levelRaw, 0);
            EXPECT_GT(t.pressureRaw, 0);
            EXPECT_LT(t.pressureRaw, 1600); // stays below the default high alarm
            EXPECT_GT(t.temperatureRaw, -400);
            EXPECT_LT(t.temperatureRaw, 600);
            EXPECT_GE(t.signal, 8);
            EXPECT_LE(t.signal, 31);
        }
        EXPECT_LT(last, first);
        EXPECT_GT(last, first - 25);
    }
}

// A tank run down, and one after a low-level episode, gets a delivery that
// rises over several reports to 85-90 %, as the station's refill rules see a
// delivery; the gas is drawn again afterwards.
TEST(SimInstrument, DeliveriesRiseOverSeveralReports)
{
    for (const bool episode : {false, true}) {
        SCOPED_TRACE(episode ? "after a low-level episode" : "run down");
        InstrumentSetup s = quietSetup(1001, 2);
        s.level = episode ? 50 : 12.4;
        Instrument ins(s, 5, 0.0);
        if (episode)
            ins.startEvent(EventKind::LevelLow, 2);
        QVector<double> levels;
        for (int i = 0; i < 20; ++i)
            levels << ins.nextReport().percentRaw / 10.0;
        // The last report at the lowest level: the delivery starts after it.
        const double least = *std::min_element(levels.begin(), levels.end());
        const int lowest = int(levels.lastIndexOf(least));
        EXPECT_LT(levels[lowest], 12.5);
        int rising = 0;
        while (lowest + rising + 1 < levels.size() && levels[lowest + rising + 1] > levels[lowest + rising])
            ++rising;
        EXPECT_GE(rising, 3);
        EXPECT_LE(rising, 6);
        EXPECT_GE(levels[lowest + rising], 84.0);
        EXPECT_LE(levels[lowest + rising], 91.0);
        EXPECT_LT(levels.last(), levels[lowest + rising]);
    }
}

// Reed-pipe readings must turn into a liquid height consistent with the level
// and the tank's diameter, by the factor the station uses for each type.
TEST(SimInstrument, ReedPipeReadingMatchesTheFillHeight)
{
    struct Case {
        int type;
        double cmPerRaw;
    };
    for (const Case c : {Case{2, 0.1}, Case{3, 2.0}, Case{4, 0.15}, Case{5, 0.1}}) {
        SCOPED_TRACE(c.type);
        InstrumentSetup s = quietSetup(1, c.type);
        s.diameterMm = 2000;
        Instrument ins(s, 3, 0.0);
        const Telemetry t = ins.nextReport();
        const double heightCm = t.levelRaw * c.cmPerRaw;
        const double expected = t.percentRaw / 1000.0 * 200.0;
        EXPECT_NEAR(heightCm, expected, 2.5);
        EXPECT_LE(heightCm * 10 - s.diameterMm, 500); // never above the tank
    }
}

TEST(SimInstrument, EpisodesCrossTheReportedThresholdsThenClear)
{
    struct Case {
        EventKind kind;
        std::function<bool(const Telemetry&)> abnormal;
    };
    const Case cases[] = {
        {EventKind::PressureHigh, [](const Telemetry& t) { return t.pressureRaw >= 1600; }},
        {EventKind::PressureFault, [](const Telemetry& t) { return t.pressureRaw == kMissing; }},
        {EventKind::LevelLow, [](const Telemetry& t) { return t.percentRaw <= 100; }},
        {EventKind::LevelFault, [](const Telemetry& t) { return t.levelRaw == kMissing; }},
        {EventKind::TemperatureHigh, [](const Telemetry& t) { return t.temperatureRaw >= 600; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(eventName(c.kind)));
        InstrumentSetup s = quietSetup(1001, 2);
        s.firstEventReport = 3;
        s.firstEvent = c.kind;
        s.firstEventLength = 2;
        Instrument ins(s, 11, 0.0);
        QVector<bool> seen;
        for (int i = 0; i < 6; ++i)
            seen << c.abnormal(ins.nextReport());
        EXPECT_EQ(seen, (QVector<bool>{false, false, true, true, false, false}));
    }
}

TEST(SimInstrument, AppliedConfigurationIsReportedBack)
{
    Instrument ins(quietSetup(1001, 2), 1, 0.0);
    struct Case {
        const char* bytes;
        const char* uri;
        const char* reported;
    };
    const Case cases[] = {
        {"73 30 00 00 00 0a", "s0", "10"},
        {"6c 36 00 00 05 5f", "l6", "5,95"},
        {"74 34 00 00 ff ec 00 3c", "t4", "-20,60"},
        {"69 30 00 00 31 2e 32 2e 33 2e 34", "i0", "1"}, // user addresses: answered with success
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const ConfigDecode d = decodeConfig(hex(c.bytes));
        ASSERT_TRUE(d.item);
        QString note;
        const auto a = ins.apply(*d.item, &note);
        ASSERT_TRUE(a) << qPrintable(note);
        EXPECT_EQ(a->uri, QString(c.uri));
        EXPECT_EQ(a->value.display(), QString(c.reported));
    }
    EXPECT_EQ(ins.intervalSec(), 10);
    // The new level threshold is the one an episode now crosses.
    ins.startEvent(EventKind::LevelLow, 1);
    EXPECT_LT(ins.nextReport().percentRaw, 50);

    QString note;
    EXPECT_FALSE(ins.apply(*decodeConfig(hex("30 31 00 00")).item, &note));             // restart
    EXPECT_FALSE(ins.apply(*decodeConfig(hex("63 32 00 00 00 00 00 01")).item, &note)); // c2 is not kept
}

// ---------------------------------------------------------------- configuration file

TEST(SimConfigFile, ReadsInstrumentsAndRejectsBadValues)
{
    const QByteArray good = R"({
        "gap_ms": 60, "self_check": 2, "interval": 3, "event_chance": 0, "announce": ["p4", "s9"],
        "instruments": [
            {"number": 7, "level_sensor": 0, "params": {"p4": "0.20,1.20"}},
            {"number": 8, "interval": 9, "first_event": "pressure_fault", "first_event_report": 2}
        ]})";
    QString error;
    const auto c = loadConfigJson(good, defaultConfig(), &error);
    ASSERT_TRUE(c) << qPrintable(error);
    EXPECT_EQ(c->gapMs, 60);
    EXPECT_EQ(c->selfCheckResult, 2);
    ASSERT_EQ(c->instruments.size(), 2);
    EXPECT_EQ(c->instruments[0].productId(), QString("207"));
    EXPECT_EQ(c->instruments[0].intervalSec, 3);
    EXPECT_EQ(c->instruments[0].params.value("p4").display(), QString("0.2,1.2"));
    EXPECT_EQ(c->instruments[0].params.value("s0").display(), QString("3"));
    EXPECT_EQ(c->instruments[1].intervalSec, 9);
    EXPECT_EQ(c->instruments[1].firstEvent, EventKind::PressureFault);
    EXPECT_EQ(c->announceUris, (QStringList{"p4", "s9"}));
    Instrument first(c->instruments[0], 1, 0);
    const auto announced = first.announcement(c->announceUris);
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[0].uri, QString("p4"));
    EXPECT_EQ(announced[0].value.display(), QString("0.2,1.2"));

    const char* bad[] = {
        "not json",
        "[]",
        R"({"instruments": []})",
        R"({"instruments": [{"level": 10}]})",
        R"({"instruments": [{"number": -1}]})",
        R"({"instruments": [{"number": 1}, {"number": 1}]})",
        R"({"instruments": [{"number": 1, "first_event": "flood"}]})",
        R"({"instruments": [{"number": 1, "params": {"l6": "10"}}]})",
        R"({"instruments": [{"number": 1, "interval": 0}]})",
        R"({"gap_ms": 5})",
        R"({"version": "XX-not-a-version"})",
        R"({"announce": ["p4", "zz"]})",
        R"({"announce": "yes"})",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        QString err;
        EXPECT_FALSE(loadConfigJson(b, defaultConfig(), &err));
        EXPECT_FALSE(err.isEmpty());
    }
}

// ---------------------------------------------------------------- the concentrator

// Drives a Concentrator in 5 ms steps and plays the station's side.
class SimHarness {
public:
    explicit SimHarness(SimConfig cfg) : sim(cfg, [this](const QString& l) { log << l; }) {}

    struct Sent {
        qint64 at;
        QByteArray bytes;
    };

    // Runs until `untilMs`; `answer` decides the station's reply to each frame.
    void run(qint64 untilMs, const std::function<QByteArray(const QByteArray&)>& answer = {})
    {
        for (; now <= untilMs; now += 5) {
            if (pendingReply.size() && now >= replyAt) {
                sim.receive(pendingReply, now);
                pendingReply.clear();
            }
            const QByteArray out = sim.poll(now);
            if (out.isEmpty())
                continue;
            sent.push_back({now, out});
            if (answer) {
                const QByteArray r = answer(out);
                if (!r.isEmpty()) {
                    pendingReply = r;
                    replyAt = now + replyDelayMs;
                }
            }
        }
    }
    void inject(const QByteArray& bytes) { sim.receive(bytes, now); }

    // 2.04 for telemetry, 2.01 for a PUT, the same for POST i0.
    static QByteArray plainAck(const QByteArray& frame)
    {
        const auto f = parseFrame(frame);
        if (!f || !f->isRequest())
            return {};
        QByteArray r;
        r.append(char(0x60));
        r.append(char(f->code == kCodePut ? kCodeCreated : kCodeChanged));
        r.append(frame.mid(2, 2));
        r.append(char(0xFF));
        r.append(f->payload.left(4));
        return r;
    }

    QVector<Sent> framesWithUri(const QString& uri) const
    {
        QVector<Sent> out;
        for (const Sent& s : sent) {
            const auto f = parseFrame(s.bytes);
            if (f && f->uri == uri)
                out << s;
        }
        return out;
    }

    Concentrator sim;
    qint64 now = 0;
    QVector<Sent> sent;
    QStringList log;
    QByteArray pendingReply;
    qint64 replyAt = 0;
    qint64 replyDelayMs = 55; // the station waits 50 ms before it writes
};

SimConfig oneInstrument(int intervalSec = 2)
{
    SimConfig c;
    InstrumentSetup s = quietSetup(1001, 2);
    s.intervalSec = intervalSec;
    s.params.remove("s0");
    fillDefaultParams(s);
    c.instruments << s;
    c.eventChance = 0;
    return c;
}

TEST(SimConcentrator, SilentUntilTheStationOpensThenVersionFirst)
{
    SimHarness h(oneInstrument());
    h.run(2000, SimHarness::plainAck);
    EXPECT_TRUE(h.sent.isEmpty());

    h.sim.setConnected(true, h.now);
    const qint64 openedAt = h.now;
    h.run(openedAt + 3000, SimHarness::plainAck);
    ASSERT_GE(h.sent.size(), 2);
    EXPECT_EQ(h.sent[0].bytes.size(), kVersionFrameSize);
    EXPECT_TRUE(h.sent[0].bytes.startsWith("D2"));
    EXPECT_GE(h.sent[0].at, openedAt + SimConfig().startDelayMs);
    EXPECT_EQ(h.sent[1].bytes.size(), kTelemetryFrameSize);
    EXPECT_EQ(h.framesWithUri("o2").size(), 2); // every 2 s

    // Closing the line stops all traffic.
    h.sim.setConnected(false, h.now);
    const int before = h.sent.size();
    h.run(h.now + 5000, SimHarness::plainAck);
    EXPECT_EQ(h.sent.size(), before);
}

// The station reads what has arrived every 5 ms and takes it as one frame, so
// two frames must never reach it back to back, and a request must wait for
// the answer to the previous one.
TEST(SimConcentrator, FramesAreSpacedAndWaitForTheirAcknowledgement)
{
    SimConfig cfg = defaultConfig(); // three instruments, all reporting
    cfg.eventChance = 0;
    for (auto& s : cfg.instruments) {
        s.intervalSec = 1;
        s.params.remove("s0");
        fillDefaultParams(s);
    }
    SimHarness h(cfg);
    h.replyDelayMs = 200; // a station busy with its database
    h.sim.setConnected(true, 0);
    h.run(15000, SimHarness::plainAck);
    ASSERT_GT(h.sent.size(), 40);
    for (int i = 1; i < h.sent.size(); ++i) {
        EXPECT_GE(h.sent[i].at - h.sent[i - 1].at, cfg.gapMs) << i;
        const auto prev = parseFrame(h.sent[i - 1].bytes);
        if (prev && prev->isRequest()) { // nothing goes out before the answer has come
            EXPECT_GE(h.sent[i].at - h.sent[i - 1].at, h.replyDelayMs + cfg.idleFrameMs) << i;
        }
    }
    // Every instrument reported, with its own message ids.
    for (const auto& setup : cfg.instruments) {
        QSet<quint16> mids;
        int n = 0;
        for (const auto& s : h.framesWithUri("o2")) {
            if (be32(s.bytes, 8) == setup.number) {
                mids.insert(be16(s.bytes, 2));
                ++n;
            }
        }
        EXPECT_GE(n, 3) << setup.number;
        EXPECT_EQ(mids.size(), n);
    }
    // First contact: thresholds reported once per instrument.
    EXPECT_EQ(h.framesWithUri("p4").size(), cfg.instruments.size());
    EXPECT_EQ(h.sim.stats().replyTimeouts, 0);
}

TEST(SimConcentrator, UnansweredRequestIsGivenUpAfterTheTimeout)
{
    SimConfig cfg = oneInstrument(1);
    cfg.announce = false;
    SimHarness h(cfg);
    h.sim.setConnected(true, 0);
    h.run(5000); // a station that never answers
    const auto o2 = h.framesWithUri("o2");
    ASSERT_GE(o2.size(), 2);
    EXPECT_GE(o2[1].at - o2[0].at, cfg.replyTimeoutMs);
    EXPECT_GE(h.sim.stats().replyTimeouts, 2);
}

TEST(SimConcentrator, AnswersCommandsAndTracksState)
{
    struct Case {
        const char* command;
        const char* ack;
        bool alarm;
        int mode;
    };
    const Case cases[] = {
        {"40 03 00 01 b2 6f 33 ff 01", "60 41 00 01 ff 00", true, 0},
        {"40 03 00 02 b2 6f 33 ff 00", "60 41 00 02 ff 00", false, 0},
        {"40 03 00 03 b2 6f 34 ff", "60 41 00 03 ff 03", false, 0}, // self-check result 3
        {"40 03 00 04 b2 6f 35 ff 01", "60 41 00 04 ff 01", false, 1},
        {"40 03 00 05 b2 6f 35 ff 00", "60 41 00 05 ff 00", false, 0},
    };
    SimConfig cfg = oneInstrument(60);
    cfg.selfCheckResult = 3;
    cfg.announce = false;
    SimHarness h(cfg);
    h.sim.setConnected(true, 0);
    h.run(1000, SimHarness::plainAck); // version and the first report
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const int before = h.sent.size();
        h.inject(hex(c.command));
        h.run(h.now + 300);
        ASSERT_EQ(h.sent.size(), before + 1);
        EXPECT_EQ(h.sent.last().bytes, hex(c.ack));
        EXPECT_EQ(h.sim.alarmOutput(), c.alarm);
        EXPECT_EQ(h.sim.mode(), c.mode);
    }
    EXPECT_TRUE(h.log.filter("o3 01 alarm output ON").size() == 1);

    // An unknown command, and a command while acknowledgements are off, get no answer.
    const int before = h.sent.size();
    h.inject(hex("40 03 00 09 b2 6f 39 ff 01"));
    h.run(h.now + 300);
    EXPECT_EQ(h.sent.size(), before);

    cfg.ackCommands = false;
    SimHarness quiet(cfg);
    quiet.sim.setConnected(true, 0);
    quiet.run(1000, SimHarness::plainAck);
    const int quietBefore = quiet.sent.size();
    quiet.inject(hex("40 03 00 01 b2 6f 33 ff 01"));
    quiet.run(quiet.now + 300);
    EXPECT_EQ(quiet.sent.size(), quietBefore);
    EXPECT_TRUE(quiet.sim.alarmOutput());
}

// The configuration round trip: a 2.05 acknowledgement carries a value, the
// instrument applies it and reports the parameter back, and goes on using it.
TEST(SimConcentrator, ContentReplyIsAppliedAndReportedBack)
{
    SimConfig cfg = oneInstrument(2);
    cfg.announce = false;
    SimHarness h(cfg);
    h.sim.setConnected(true, 0);
    bool delivered = false;
    h.run(9000, [&](const QByteArray& frame) {
        const auto f = parseFrame(frame);
        if (f && f->uri == "o2" && !delivered) {
            delivered = true;
            return QByteArray(hex("60 45") + frame.mid(2, 2) + hex("ff") + f->payload.left(4) +
                              hex("73 30 00 00 00 03"));
        }
        return SimHarness::plainAck(frame);
    });
    const auto reports = h.framesWithUri("s0");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].bytes.mid(8), hex("00 00 03 e9 00 03"));
    EXPECT_EQ(reports[0].bytes[1], char(kCodePut));
    EXPECT_EQ(h.sim.instrument(0).intervalSec(), 3);
    const auto o2 = h.framesWithUri("o2");
    ASSERT_GE(o2.size(), 3);
    EXPECT_NEAR(double(o2.last().at - o2[o2.size() - 2].at), 3000.0, 10.0);
    EXPECT_EQ(h.sim.stats().configsApplied, 1);

    // Undecodable configuration is logged and left unanswered.
    SimHarness bad(cfg);
    bad.sim.setConnected(true, 0);
    bool once = false;
    bad.run(3000, [&](const QByteArray& frame) {
        const auto f = parseFrame(frame);
        if (f && f->uri == "o2" && !once) {
            once = true;
            return QByteArray(hex("60 45") + frame.mid(2, 2) + hex("ff") + f->payload.left(4) + hex("6c 36 00 00 0a"));
        }
        return SimHarness::plainAck(frame);
    });
    EXPECT_TRUE(bad.framesWithUri("l6").isEmpty());
    EXPECT_EQ(bad.sim.stats().configErrors, 1);
}

// Back to back: the next report leaves in the step its predecessor's plain
// acknowledgement arrives, the instruments take turns whatever their
// intervals, and a 2.05 (whose length the simulator cannot know) still ends
// with the quiet line.
TEST(SimConcentrator, BackToBackReportsFollowTheirAcknowledgementsAtOnce)
{
    SimConfig cfg = defaultConfig();
    cfg.eventChance = 0;
    cfg.announce = false;
    cfg.backToBack = true;
    cfg.gapMs = 30;
    for (auto& s : cfg.instruments) {
        s.intervalSec = 600;
        s.params.remove("s0");
        fillDefaultParams(s);
    }
    SimHarness h(cfg);
    h.replyDelayMs = 52; // the station's 50 ms pause, then the write
    h.sim.setConnected(true, 0);
    int answered = 0;
    h.run(20000, [&](const QByteArray& frame) {
        const auto f = parseFrame(frame);
        if (f && f->uri == "o2" && ++answered == 100)
            return QByteArray(hex("60 45") + frame.mid(2, 2) + hex("ff") + f->payload.left(4) +
                              hex("73 30 00 00 02 58"));
        return SimHarness::plainAck(frame);
    });
    const auto o2 = h.framesWithUri("o2");
    ASSERT_GT(o2.size(), 300);
    const qint64 stepMs = 55; // the reply is taken in the first 5 ms step after 52 ms
    int afterContent = 0;
    for (int i = 1; i < o2.size(); ++i) {
        const qint64 gap = o2[i].at - o2[i - 1].at;
        if (i == 100) {
            afterContent = int(gap);
            continue;
        }
        EXPECT_EQ(gap, stepMs) << i;
        EXPECT_EQ(be32(o2[i].bytes, 8), cfg.instruments[i % cfg.instruments.size()].number) << i;
    }
    // The 2.05: taken once the line was quiet, applied and reported back first.
    EXPECT_GE(afterContent, stepMs + cfg.idleFrameMs);
    EXPECT_EQ(h.sim.stats().configsApplied, 1);
    EXPECT_EQ(h.framesWithUri("s0").size(), 1);
    // 1000 / 55 reports a second, each answered 55 ms after it left.
    const Concentrator::LatencyHistogram& ms = h.sim.stats().telemetryReplyMs;
    EXPECT_EQ(ms.percentile(0.5), 55);
    EXPECT_GE(ms.percentile(0.99), 55);
    EXPECT_EQ(ms.count(), h.sim.stats().telemetryAnswered);
    const QString summary = h.sim.takeWindowSummary(h.now);
    EXPECT_TRUE(summary.contains(QStringLiteral("reports/s, reply p50 55 "))) << summary.toStdString();
    EXPECT_GE((o2.size() - 1) * 1000.0 / double(o2.last().at - o2.first().at), 18.0);
}

// A reply that reaches the simulator in two pieces is still one reply.
TEST(SimConcentrator, ReplyInPiecesIsOneFrame)
{
    SimConfig cfg = oneInstrument(60);
    cfg.announce = false;
    SimHarness h(cfg);
    h.sim.setConnected(true, 0);
    h.run(1200); // version and the first report, unanswered so far
    const auto o2 = h.framesWithUri("o2");
    ASSERT_EQ(o2.size(), 1);
    const QByteArray reply = hex("60 45") + o2[0].bytes.mid(2, 2) + hex("ff 00 00 03 e9 6c 36 00 00 05 5f");
    h.inject(reply.left(6));
    h.run(h.now + 5);
    h.inject(reply.mid(6));
    h.run(h.now + 300, SimHarness::plainAck);
    const auto l6 = h.framesWithUri("l6");
    ASSERT_EQ(l6.size(), 1);
    EXPECT_EQ(l6[0].bytes.mid(8), hex("00 00 03 e9 05 5f"));
    EXPECT_EQ(h.sim.stats().unknownFrames, 0);
}

// ---------------------------------------------------------------- the line

// The simulator starts talking only once the station opens the line, and
// bytes cross in both directions unchanged (raw mode).
TEST(SimPtyPort, SeesThePeerAndPassesBytesRaw)
{
    PtyPort port;
    QString error;
    ASSERT_TRUE(port.open(&error)) << qPrintable(error);
    EXPECT_FALSE(port.peerOpen());

    const int peer = ::open(QFile::encodeName(port.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(port.peerOpen());

    // Bytes a cooked terminal would change: CR, NL, ^C, ^D, 0xFF.
    const QByteArray frame = hex("40 02 0d 0a b2 6f 32 ff 03 04 11 13 7f ff 00");
    ASSERT_TRUE(port.write(frame, &error)) << qPrintable(error);
    QByteArray got;
    for (int i = 0; i < 100 && got.size() < frame.size(); ++i) {
        pollfd p{peer, POLLIN, 0};
        ::poll(&p, 1, 20);
        char buf[64];
        const ssize_t n = ::read(peer, buf, sizeof buf);
        if (n > 0)
            got.append(buf, int(n));
    }
    EXPECT_EQ(got, frame);

    const QByteArray reply = hex("60 44 0d 0a ff 00 00 03 e9");
    ASSERT_EQ(::write(peer, reply.constData(), size_t(reply.size())), reply.size());
    QByteArray back;
    for (int i = 0; i < 100 && back.size() < reply.size(); ++i) {
        pollfd p{peer, POLLIN, 0};
        ::poll(&p, 1, 5);
        back += port.readAvailable();
    }
    EXPECT_EQ(back, reply);

    ::close(peer);
    EXPECT_FALSE(port.peerOpen());
}

// With a line speed set, a frame takes as long as a UART needs for it: no
// byte leaves before its time, and none is lost or reordered on the way.
TEST(SimPtyPort, PacedFrameTakesItsLineTime)
{
    struct Case {
        int baud;
        int bytes;
    };
    for (const Case c : {Case{2400, 24}, Case{9600, 96}, Case{115200, 1152}}) {
        SCOPED_TRACE(c.baud);
        PtyPort port;
        QString error;
        ASSERT_TRUE(port.open(&error)) << qPrintable(error);
        const int peer = ::open(QFile::encodeName(port.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(peer, 0);
        QByteArray frame;
        for (int i = 0; i < c.bytes; ++i)
            frame.append(char(i * 37 + 1));
        port.setBaud(c.baud);

        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(port.write(frame, &error)) << qPrintable(error);
        const qint64 tookUs = timer.nsecsElapsed() / 1000;
        // The last byte leaves (n - 1) byte-times of ten bits after the first.
        EXPECT_GE(tookUs, qint64(c.bytes - 1) * 10'000'000 / c.baud);

        QByteArray got;
        for (int i = 0; i < 100 && got.size() < frame.size(); ++i) {
            pollfd p{peer, POLLIN, 0};
            ::poll(&p, 1, 20);
            char buf[2048];
            const ssize_t n = ::read(peer, buf, sizeof buf);
            if (n > 0)
                got.append(buf, int(n));
        }
        EXPECT_EQ(got, frame);
        ::close(peer);
    }
}

TEST(SimPtyPort, LinkReplacesOnlyASymlink)
{
    QTemporaryDir dir;
    PtyPort port;
    QString error;
    ASSERT_TRUE(port.open(&error));

    const QString link = dir.filePath("tty");
    ASSERT_TRUE(QFile::link("/nonexistent", link));
    ASSERT_TRUE(port.createLink(link, &error)) << qPrintable(error); // a stale link is replaced
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), port.slavePath());
    port.removeLink();
    EXPECT_FALSE(QFileInfo(link).isSymLink());

    const QString file = dir.filePath("config.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    EXPECT_FALSE(port.createLink(file, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("keep me"));
}

} // namespace

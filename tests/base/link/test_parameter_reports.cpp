// The parameter-report family: every handled URI decoded from a payload built
// here, the length each needs, and which names exist at all.
#include <gtest/gtest.h>

#include "support/QueuedReports.h"
#include "HandlerFixture.h"
#include "support/FrameBuilder.h"
#include "common/NumberText.h"
#include "settings/UriTable.h"

using namespace varnel;

namespace {

using test::f32;
using test::f32s;
using test::i16;
using test::u16;
using test::u32;
using test::u8;

constexpr quint32 kNumber = 1234567;
const QString kProductId = QStringLiteral("201234567");

enum class Kind { Whole, Real, Text };

struct ParamCase {
    const char* handler; // registered name
    const char* uri;
    QByteArray value; // value field after the instrument number
    int needed;       // payload bytes the URI needs
    Kind kind;
    QVariant val;
};

bool isWhole(const QVariant& v)
{
    const int t = v.userType();
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt || t == QMetaType::ULongLong;
}

std::vector<ParamCase> allCases()
{
    const Kind W = Kind::Whole, R = Kind::Real, T = Kind::Text;
    std::vector<ParamCase> cases;
    // Every single-byte parameter, each with a distinct value.
    const char* bytes[] = {"a0", "a1", "l2", "l5", "l7", "l8", "m0", "p5", "p8",
                           "s1", "s9", "t1", "v0", "w4", "w7", "w8", "g1", "g4"};
    quint8 v = 200;
    for (const char* uri : bytes) {
        static QList<QByteArray> names; // keep the handler names alive
        names << QByteArray("put_") + uri;
        cases.push_back({names.last().constData(), uri, u8(v), 5, W, int(v)});
        ++v;
    }
    const std::vector<ParamCase> rest = {
        {"post_i0", "i0", u8(1), 5, W, 1},
        {"put_k0", "k0", u16(0xFFFF), 6, W, 65535},
        {"put_s0", "s0", u16(3600), 6, W, 3600},
        {"put_s5", "s5", u16(1234), 6, W, 1234},
        {"put_s6", "s6", u16(0x8000), 6, W, 32768},
        {"put_v1", "v1", u32(0xFFFFFFFFu), 8, W, 4294967295LL},
        {"put_v2", "v2", u32(2500), 8, W, 2500},
        {"put_s8", "s8", u32(0x80000001u), 8, W, 2147483649LL},
        {"put_d2", "d2", f32(100.0f), 8, R, 100.0},
        {"put_m1", "m1", f32(1.2f), 8, T, QStringLiteral("1.2")},
        {"put_m2", "m2", f32(1.23456789f), 8, T, QStringLiteral("1.234568")},
        {"put_p3", "p3", f32(2.5f), 8, T, QStringLiteral("2.5")},
        {"put_p6", "p6", f32(0.0000004f), 8, T, QStringLiteral("0.0")},
        {"put_p11", "p11", f32(-1.6f), 8, T, QStringLiteral("-1.6")},
        {"put_p12", "p12", f32(1e-6f), 8, T, QStringLiteral("1e-06")},
        {"put_c1", "c1", f32s(12.34f, 56.78f, 0.05f), 16, T, QStringLiteral("12.3,56.8,0.1")},
        {"put_c1", "c1", f32s(0.25f, 0.35f, 100.0f), 16, T, QStringLiteral("0.2,0.3,100.0")},
        {"put_d3", "d3", f32s(1.2345f, 0.0005f, -2.5f, 1000.0f, 0.1f), 24, T,
         QStringLiteral("1.235,0.001,-2.5,1000.0,0.1")},
        {"put_p4", "p4", f32s(0.1f, 1.6f), 12, T, QStringLiteral("0.10,1.60")},
        {"put_p4", "p4", f32s(-0.125f, 12.0f), 12, T, QStringLiteral("-0.12,12.00")},
        {"put_p13", "p13", f32s(0.1f, 1.6f), 12, T, QStringLiteral("0.1,1.6")},
        {"put_l6", "l6", u8(10) + u8(255), 6, T, QStringLiteral("10,255")},
        {"put_t4", "t4", i16(-20) + i16(60), 8, T, QStringLiteral("-20,60")},
        {"put_t4", "t4", i16(-32768) + i16(32767), 8, T, QStringLiteral("-32768,32767")},
        {"put_p2", "p2", u16(0) + u16(1000) + u16(65535), 10, T, QStringLiteral("0,1000,65535")},
        {"put_p10", "p10", u16(1) + u16(2) + u16(3), 10, T, QStringLiteral("1,2,3")},
        {"put_t2", "t2", u16(10) + u16(20) + u16(30) + u16(40), 12, T, QStringLiteral("10,20,30,40")},
        {"put_k1", "k1", QByteArray("Tamsik-01,ok").leftJustified(27, 'x'), 31, T,
         QStringLiteral("Tamsik-01,okxxxxxxxxxxxxxxx")},
        {"put_k1", "k1", QByteArray("\xE5\x82\xA8\xFF\xE7\xBD\x90").leftJustified(27, '.'), 31, T,
         QString::fromUtf8("储罐").leftJustified(22, QLatin1Char('.'))},
        {"put_i1", "i1", QByteArray("10.0.0.1,5683"), 4, T, QStringLiteral("10.0.0.1")},
        {"put_i1", "i1", QByteArray("10.0.0.1"), 4, T, QStringLiteral("10.0.0.1")},
        {"put_i1", "i1", QByteArray(), 4, T, QString()},
        {"put_s4", "s4",
         QByteArray("V2.\xC3\x28"
                    "1,build 7"),
         4, T, QStringLiteral("V2.(1")},
        {"put_s4", "s4", QByteArray(",leading"), 4, T, QString()},
    };
    cases.insert(cases.end(), rest.begin(), rest.end());
    return cases;
}

class ParameterReportTest : public test::HandlerFixture {};

} // namespace

TEST_F(ParameterReportTest, EveryParameterIsDecodedIntoItsRecord)
{
    for (const ParamCase& c : allCases()) {
        SCOPED_TRACE(std::string(c.handler) + " " + c.value.toHex().toStdString());
        const QByteArray payload = u32(kNumber) + c.value;
        ASSERT_TRUE(call(QLatin1String(c.handler), payload).isAccepted());
        const std::optional<Record> record = test::takeFields(queue);
        ASSERT_TRUE(record.has_value());
        EXPECT_TRUE(queue.empty());

        EXPECT_EQ(record->value(QStringLiteral("uri")).toString(), QLatin1String(c.uri));
        EXPECT_EQ(record->value(QStringLiteral("product_id")).toString(), kProductId);
        // The processing thread finds the report's column by its URI.
        EXPECT_NE(findUriColumn(QLatin1String(c.uri)), nullptr);

        const QVariant val = record->value(QStringLiteral("val"));
        switch (c.kind) {
        case Kind::Whole:
            EXPECT_TRUE(isWhole(val)) << val.typeName();
            EXPECT_EQ(val.toLongLong(), c.val.toLongLong());
            break;
        case Kind::Real:
            EXPECT_EQ(val.userType(), QMetaType::Double) << val.typeName();
            EXPECT_EQ(val.toDouble(), c.val.toDouble());
            break;
        case Kind::Text:
            EXPECT_EQ(val.userType(), QMetaType::QString) << val.typeName();
            EXPECT_EQ(val.toString(), c.val.toString());
            break;
        }
    }
}

TEST_F(ParameterReportTest, BytesBeyondTheValueFieldAreIgnored)
{
    for (const ParamCase& c : allCases()) {
        if (c.needed == 4)
            continue; // text to the end of the payload has no "beyond"
        SCOPED_TRACE(c.handler);
        const QByteArray payload = u32(kNumber) + c.value.left(c.needed - 4) + QByteArray("\x7F,\xFF", 3);
        ASSERT_TRUE(call(QLatin1String(c.handler), payload).isAccepted());
        const std::optional<Record> record = test::takeFields(queue);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->value(QStringLiteral("val")).toString(), c.val.toString());
    }
}

TEST_F(ParameterReportTest, PayloadShorterThanTheUriNeedsIsRefusedAndLogged)
{
    for (const ParamCase& c : allCases()) {
        SCOPED_TRACE(c.handler);
        const QByteArray full = u32(kNumber) + c.value;
        const QByteArray shortPayload = full.left(c.needed - 1);
        const QString before = logText();
        EXPECT_FALSE(call(QLatin1String(c.handler), shortPayload).isAccepted());
        EXPECT_TRUE(queue.empty());
        const QString added = logText().mid(before.size());
        EXPECT_TRUE(added.contains(QLatin1String(c.handler))) << added.toStdString();
    }
}

TEST_F(ParameterReportTest, ExactlyTheNeededBytesAreEnough)
{
    // put_a0: 4 bytes refused, 5 and 6 accepted; put_i1: the bare number gives "".
    EXPECT_FALSE(call(QStringLiteral("put_a0"), u32(kNumber)).isAccepted());
    EXPECT_TRUE(call(QStringLiteral("put_a0"), u32(kNumber) + u8(1)).isAccepted());
    EXPECT_TRUE(call(QStringLiteral("put_a0"), u32(kNumber) + u8(1) + u8(9)).isAccepted());
    EXPECT_TRUE(call(QStringLiteral("put_i1"), u32(kNumber)).isAccepted());
    EXPECT_FALSE(call(QStringLiteral("put_i1"), QByteArray("\x00\x12\xD6", 3)).isAccepted());
    EXPECT_EQ(queue.size(), 3u);
}

TEST_F(ParameterReportTest, TextDropsEveryIllFormedSequenceAndKeepsTheRest)
{
    struct TextCase {
        QByteArray bytes;
        QString text;
    } const cases[] = {
        // clang-format off
        {QByteArray("ab\xFF" "cd"), QStringLiteral("abcd")},
        {QByteArray("\xE5\x82" "A"), QStringLiteral("A")},              // truncated 3-byte sequence
        {QByteArray("\xC0\xAF" "x"), QStringLiteral("x")},              // overlong encoding
        {QByteArray("\xED\xA0\x80" "y"), QStringLiteral("y")},          // surrogate half
        {QByteArray("\xF4\x90\x80\x80" "z"), QStringLiteral("z")},      // above U+10FFFF
        {QByteArray("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80")},  // emoji kept
        {QByteArray("\xEF\xBF\xBD"), QString(QChar(0xFFFD))},           // a real U+FFFD kept
        {QByteArray("v1\x80\x80" ",x"), QStringLiteral("v1")},          // cut at the comma after dropping
        {QByteArray("\xE5"), QString()},                                 // cut at the end
        {QByteArray("a\0b", 3), QString::fromUtf8("a\0b", 3)},           // NUL is well-formed
        // clang-format on
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        ASSERT_TRUE(call(QStringLiteral("put_s4"), u32(kNumber) + c.bytes).isAccepted());
        const std::optional<Record> record = test::takeFields(queue);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->value(QStringLiteral("val")).toString(), c.text);
    }
}

TEST_F(ParameterReportTest, OnlyTheHandledUrisHaveHandlers)
{
    QStringList expected = {QStringLiteral("post_o2"), QStringLiteral("post_i0")};
    for (const char* uri :
         {"a0",  "a1",  "l2", "l5", "l7", "l8",  "m0", "p5", "p8", "s1",  "s9", "t1", "v0", "w4", "w7",
          "w8",  "g1",  "g4", "k0", "s0", "s5",  "s6", "v1", "v2", "s8",  "d2", "m1", "m2", "p3", "p6",
          "p11", "p12", "c1", "d3", "p4", "p13", "l6", "t4", "p2", "p10", "t2", "k1", "i1", "s4"})
        expected << QStringLiteral("put_") + QLatin1String(uri);
    for (const QString& name : expected)
        EXPECT_NE(table.find(name), nullptr) << name.toStdString();
    EXPECT_EQ(table.size(), expected.size());

    for (const char* name :
         {"put_c2", "put_l3", "put_w0", "put_w1", "put_w2", "put_i0", "post_a0", "get_a0", "put_o2", "get_o2"})
        EXPECT_EQ(table.find(QLatin1String(name)), nullptr) << name;
}

TEST_F(ParameterReportTest, FailureAfterTheLengthCheckIsLoggedButAccepted)
{
    HandlerTable bare;
    registerInstrumentHandlers(bare, nullptr, errlog.get(), [](const QString&) { return std::optional<DownConfig>(); });
    EXPECT_TRUE((*bare.find(QStringLiteral("put_s0")))(u32(kNumber) + u16(600)).isAccepted());
    EXPECT_TRUE(logText().contains(QStringLiteral("put_s0")));
}

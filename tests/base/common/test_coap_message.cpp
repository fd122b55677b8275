// CoAP messages: the frames the station builds, and replies of other stacks
// read as whole RFC 7252 messages.
#include <gtest/gtest.h>

#include "common/CoapMessage.h"
#include "common/VarnelError.h"
#include "support/FrameBuilder.h"

namespace varnel::coap {
namespace {

using varnel::test::hex;

TEST(CoapBuild, RequestsAreByteExact)
{
    struct Case {
        Code method;
        quint16 id;
        const char* uri;
        const char* payload;
        const char* frame;
    };
    const Case cases[] = {
        {Code::Post, 0x3800, "i0", "00bc614e01", "40023800b26930ff00bc614e01"},
        {Code::Get, 0x1111, "00", "00bc614e", "40011111b23030ff00bc614e"},
        {Code::Put, 0x0007, "o4", "", "40030007b26f34ff"}, // marker before an empty payload
        {Code::Put, 0xabcd, "p10", "0001", "4003abcdb3703130ff0001"},
        {Code::Post, 0x0427, "06", "", "40020427b23036ff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request(c.method, c.id, c.uri, hex(c.payload)).toHex(), QByteArray(c.frame)) << c.frame;
    }
    EXPECT_THROW(request(Code::Put, 1, QByteArray()), VarnelError);
    EXPECT_THROW(request(Code::Put, 1, QByteArray(13, 'a')), VarnelError);
}

TEST(CoapBuild, HeadsAndCodeTexts)
{
    EXPECT_EQ(head(Type::Acknowledgement, Code::NotAcceptable).toHex(), QByteArray("6086"));
    EXPECT_EQ(head(Type::Acknowledgement, Code::Created).toHex(), QByteArray("6041"));
    EXPECT_EQ(head(Type::Confirmable, Code::Post).toHex(), QByteArray("4002"));
    EXPECT_EQ(codeText(Code::Content), QStringLiteral("2.05"));
    EXPECT_EQ(codeText(Code::NotAcceptable), QStringLiteral("4.06"));
    EXPECT_EQ(codeText(static_cast<Code>(0xA0)), QStringLiteral("5.00"));
}

struct ParseCase {
    const char* name;
    QByteArray bytes;
    Type type;
    Code code;
    quint16 id;
    const char* token;
    QVector<Option> options;
    bool marker;
    QByteArray payload;
};
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class CoapParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CoapParse, ReadsTheWholeMessage)
{
    const ParseCase& c = GetParam();
    QString error;
    const std::optional<Message> m = parse(c.bytes, &error);
    ASSERT_TRUE(m) << error.toStdString();
    EXPECT_EQ(m->type, c.type);
    EXPECT_EQ(m->code, c.code);
    EXPECT_EQ(m->messageId, c.id);
    EXPECT_EQ(m->token.toHex(), QByteArray(c.token));
    ASSERT_EQ(m->options.size(), c.options.size());
    for (int i = 0; i < c.options.size(); ++i) {
        EXPECT_EQ(m->options[i].number, c.options[i].number) << i;
        EXPECT_EQ(m->options[i].value.toHex(), c.options[i].value.toHex()) << i;
    }
    EXPECT_EQ(m->payloadMarker, c.marker);
    EXPECT_EQ(m->payload.toHex(), c.payload.toHex());
}

const QByteArray kList = "[{'id': 1}]";

INSTANTIATE_TEST_SUITE_P(
    Replies, CoapParse,
    ::testing::Values(
        ParseCase{"BareChanged", hex("60440427"), Type::Acknowledgement, Code::Changed, 0x0427, "", {}, false, {}},
        // libcoap's coap-server answering a GET of a resource stored with Content-Format 255.
        // clang-format off
        ParseCase{"ContentFormatValueFF", hex("60451111c1ffff") + kList, Type::Acknowledgement, Code::Content, 0x1111,
                  "", {{12, hex("ff")}}, true, kList},
        ParseCase{"MaxAge255ExtendedDelta", hex("6045abcdd101ffff3132"), Type::Acknowledgement, Code::Content, 0xabcd,
                  "", {{14, hex("ff")}}, true, "12"},
        ParseCase{"EightByteToken", hex("68450001a1a2a3a4a5a6a7a8ff41"), Type::Acknowledgement, Code::Content, 1,
                  "a1a2a3a4a5a6a7a8", {}, true, "A"},
        ParseCase{"TokenHoldingFF", hex("62410001ffff823036"), Type::Acknowledgement, Code::Created, 1, "ffff",
                  {{8, "06"}}, false, {}},
        ParseCase{"TwoByteDeltaTo269", hex("60450001e00000ff41"), Type::Acknowledgement, Code::Content, 1, "",
                  {{269, {}}}, true, "A"},
        ParseCase{"TwoByteDeltaTo65535", hex("60450001e0fef2"), Type::Acknowledgement, Code::Content, 1, "",
                  {{65535, {}}}, false, {}},
        ParseCase{"OneByteLength13WithFF", hex("60450001bd00") + QByteArray(13, '\xff') + hex("ff41"),
                  Type::Acknowledgement, Code::Content, 1, "", {{11, QByteArray(13, '\xff')}}, true, "A"},
        ParseCase{"TwoByteLength300", hex("60450001be001f") + QByteArray(300, '\xff') + hex("ff41"),
                  Type::Acknowledgement, Code::Content, 1, "", {{11, QByteArray(300, '\xff')}}, true, "A"},
        ParseCase{"DeltasAccumulate", hex("60450001b2303512686900ff41"), Type::Acknowledgement, Code::Content, 1, "",
                  {{11, "05"}, {12, "hi"}, {12, {}}}, true, "A"},
        ParseCase{"MarkerBeforeNothing", hex("60450001ff"), Type::Acknowledgement, Code::Content, 1, "", {}, true, {}},
        ParseCase{"LinkRequest", hex("40021234b26f32ff0102"), Type::Confirmable, Code::Post, 0x1234, "", {{11, "o2"}},
                  true, hex("0102")},
        // clang-format on
        ParseCase{"Reset", hex("70000001"), Type::Reset, Code::Empty, 1, "", {}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoapParse, MalformedMessagesAreRefusedWithAReason)
{
    struct Case {
        const char* bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"6044", "2 bytes"},
        {"a0440001", "version 2"},
        {"69440001010203040506070809", "token length 9"},
        {"6244000101", "token runs past the end"},
        {"60450001f100", "delta nibble 15"},
        {"604500011f", "length nibble 15"},
        {"60450001d1", "delta extension runs past the end"},
        {"60450001b53031", "option 11 value runs past the end"},
        {"60450001e0ffff00", "out of range"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(parse(hex(c.bytes), &error)) << c.bytes;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.bytes << ": " << error.toStdString();
    }
}

TEST(CoapParse, BuiltRequestsReadBack)
{
    const QByteArray frame = request(Code::Put, 0xbeef, "p10", hex("ff00ff"));
    const std::optional<Message> m = parse(frame);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->code, Code::Put);
    EXPECT_EQ(m->messageId, 0xbeef);
    ASSERT_EQ(m->options.size(), 1);
    EXPECT_EQ(m->options[0].number, kUriPath);
    EXPECT_EQ(m->options[0].value, QByteArray("p10"));
    EXPECT_EQ(m->payload, hex("ff00ff"));
}

} // namespace
} // namespace varnel::coap

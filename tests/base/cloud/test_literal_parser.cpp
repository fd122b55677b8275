// The literal data reader: what it accepts, and what it refuses without
// running, recursing or allocating without bound.
#include <gtest/gtest.h>

#include "literal/LiteralParser.h"

namespace varnel {
namespace {

QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap m;
    for (const auto& [k, v] : items)
        m.insert(k, v);
    return m;
}

struct GoodCase {
    const char* name;
    QString text;
    QVariant expected;
};
void PrintTo(const GoodCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiteralGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(LiteralGoodTest, Parses)
{
    const GoodCase& c = GetParam();
    const LiteralResult r = LiteralParser::parse(c.text);
    ASSERT_TRUE(r.ok) << r.error.toStdString() << " at " << r.offset;
    EXPECT_EQ(r.value, c.expected);
    EXPECT_EQ(r.value.userType(), c.expected.userType());
}

const GoodCase kGood[] = {
    {"CloudEntryList",
     QStringLiteral("[{'id': 7, 'product_id': '2012345678', 'uri': 's0', 'param': 'dataup_interval', 'val': '30'}]"),
     QVariantList{map({{"id", qlonglong(7)},
                       {"product_id", "2012345678"},
                       {"uri", "s0"},
                       {"param", "dataup_interval"},
                       {"val", "30"}})}},
    {"DoubleQuotesTrailingCommasWhitespace", QStringLiteral(" [ {\"a\" : 1 , } , ]\n"),
     QVariantList{map({{"a", qlonglong(1)}})}},
    {"EmptyContainers", QStringLiteral("[[], {}]"), QVariantList{QVariantList{}, QVariantMap{}}},
    {"OptionRecordWithChinese", QStringLiteral("{'0':'关','1':'开'}"), map({{"0", "关"}, {"1", "开"}})},
    // Option records are keyed by the codes themselves; a key keeps its decimal text.
    {"WholeNumberKeys", QStringLiteral("{0:'关', 1:'开', -2:'x', +3:'y', 007:'z'}"),
     map({{"0", "关"}, {"1", "开"}, {"-2", "x"}, {"3", "y"}, {"7", "z"}})},
    {"BitSwitchRecord", QStringLiteral("{'GPS定位':1,'温度测量':2}"),
     map({{"GPS定位", qlonglong(1)}, {"温度测量", qlonglong(2)}})},
    {"Escapes", QStringLiteral(R"('a\'b\"c\\d\n\t\x41\u4e2d\U0001F600\101')"),
     QStringLiteral("a'b\"c\\d\n\tA中") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("A")},
    {"OtherQuoteInside", QStringLiteral(R"("it's")"), QStringLiteral("it's")},
    {"UnknownEscapeKept", QStringLiteral(R"('\d')"), QStringLiteral("\\d")},
    {"AdjacentStringsJoin", QStringLiteral("'ab' \"cd\""), QStringLiteral("abcd")},
    {"NegativeInteger", QStringLiteral("-42"), qlonglong(-42)},
    {"LargestInteger", QStringLiteral("9223372036854775807"), qlonglong(9223372036854775807LL)},
    {"SmallestInteger", QStringLiteral("-9223372036854775808"), QVariant(std::numeric_limits<qlonglong>::min())},
    {"Decimal", QStringLiteral("[1.5, -0.25, .5, 2., 1e3, 2.5E-1]"), QVariantList{1.5, -0.25, 0.5, 2.0, 1000.0, 0.25}},
    {"Names", QStringLiteral("[True, False, None]"), QVariantList{true, false, QVariant()}},
    {"RepeatedKeyKeepsLast", QStringLiteral("{'a': 1, 'a': 2}"), map({{"a", qlonglong(2)}})},
};

INSTANTIATE_TEST_SUITE_P(Good, LiteralGoodTest, ::testing::ValuesIn(kGood),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    QString text;
    const char* error; // part of the message
};
void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiteralBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(LiteralBadTest, Refuses)
{
    const BadCase& c = GetParam();
    const LiteralResult r = LiteralParser::parse(c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QLatin1String(c.error))) << r.error.toStdString();
    EXPECT_GE(r.offset, 0);
    EXPECT_FALSE(r.value.isValid());
}

const BadCase kBad[] = {
    {"Empty", QStringLiteral("   "), "empty"},
    {"CodeCall", QStringLiteral("__import__('os').system('rm -rf /')"), "unknown name"},
    {"CodeInsideList", QStringLiteral("[{'id': open('/etc/passwd').read()}]"), "unknown name"},
    {"Expression", QStringLiteral("[1] + [2]"), "after the value"},
    {"Arithmetic", QStringLiteral("[1+2]"), "in list"},
    {"UnterminatedString", QStringLiteral("[{'id': 'abc}]"), "not closed"},
    {"UnterminatedEscape", QStringLiteral("'abc\\"), "not closed"},
    {"LineBreakInString", QStringLiteral("'a\nb'"), "line break"},
    {"UnclosedList", QStringLiteral("[1, 2"), "not closed"},
    {"UnclosedDict", QStringLiteral("{'a': 1"), "not closed"},
    {"UnquotedKey", QStringLiteral("{a: 1}"), "quoted key"},
    {"DecimalKey", QStringLiteral("{1.5: 'a'}"), "whole number"},
    {"ListAsKey", QStringLiteral("{[1]: 'a'}"), "quoted key"},
    {"MissingColon", QStringLiteral("{'a' 1}"), "':'"},
    {"DoubleComma", QStringLiteral("[1,,2]"), "unexpected character"},
    {"IntegerTooLarge", QStringLiteral("9223372036854775808"), "out of range"},
    {"HugeDecimal", QStringLiteral("1e999"), "out of range"},
    {"BadHexEscape", QStringLiteral(R"('\xZZ')"), "hex escape"},
    {"LoneSurrogate", QStringLiteral(R"('\ud800')"), "surrogate"},
    {"BeyondUnicode", QStringLiteral(R"('\U00110000')"), "Unicode range"},
    {"NumberGluedToName", QStringLiteral("12abc"), "in number"},
    {"DeepNesting", QString(17, QLatin1Char('[')) + QString(17, QLatin1Char(']')), "nesting"},
    {"VeryDeepNesting", QString(100000, QLatin1Char('[')), "input longer"},
    {"DeepDicts", QString(1000, QLatin1Char('{')).replace(QLatin1String("{"), QLatin1String("{'a':")), "nesting"},
    {"HugeInput", QStringLiteral("['") + QString(30000, QLatin1Char('x')) + QStringLiteral("']"), "input longer"},
};

INSTANTIATE_TEST_SUITE_P(Bad, LiteralBadTest, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiteralLimits, NestingAndSizeBoundsAreInclusive)
{
    const QString sixteen = QString(16, QLatin1Char('[')) + QString(16, QLatin1Char(']'));
    EXPECT_TRUE(LiteralParser::parse(sixteen).ok);
    LiteralParser::Limits tight;
    tight.maxDepth = 2;
    tight.maxLength = 8;
    EXPECT_TRUE(LiteralParser::parse(QStringLiteral("[[1]]"), LiteralParser::DictForm::Map, tight).ok);
    EXPECT_FALSE(LiteralParser::parse(QStringLiteral("[[[1]]]"), LiteralParser::DictForm::Map, tight).ok);
    EXPECT_TRUE(LiteralParser::parse(QStringLiteral("'123456'"), LiteralParser::DictForm::Map, tight).ok);
    EXPECT_FALSE(LiteralParser::parse(QStringLiteral("'1234567'"), LiteralParser::DictForm::Map, tight).ok);
}

TEST(LiteralOrdered, DictsKeepTheOrderOfTheText)
{
    const LiteralResult r = LiteralParser::parse(QStringLiteral("{'9':'c', '1':'a', '5':{'z':1,'y':2}, '1':'b'}"),
                                                 LiteralParser::DictForm::Ordered);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.value.userType(), qMetaTypeId<LiteralDict>());
    const LiteralDict d = r.value.value<LiteralDict>();
    EXPECT_EQ(d.keys(), (QStringList{"9", "1", "5"}));
    EXPECT_EQ(d.value(QStringLiteral("1")), QVariant(QStringLiteral("b")));
    EXPECT_EQ(d.value(QStringLiteral("5")).value<LiteralDict>().keys(), (QStringList{"z", "y"}));
    // The plain form of the same text.
    EXPECT_EQ(LiteralParser::toPlain(r.value),
              LiteralParser::parse(QStringLiteral("{'9':'c','1':'b','5':{'z':1,'y':2}}")).value);
}

TEST(LiteralUtf8, InvalidBytesAreRefusedNotGuessed)
{
    EXPECT_TRUE(LiteralParser::parseUtf8(QByteArray("['\xe5\x85\xb3']")).ok);
    EXPECT_FALSE(LiteralParser::parseUtf8(QByteArray("['\xe5\x85']")).ok);
    EXPECT_FALSE(LiteralParser::parseUtf8(QByteArray("['\xff']")).ok);
    EXPECT_FALSE(LiteralParser::parseUtf8(QByteArray(20481, ' ')).ok);
}

} // namespace
} // namespace varnel

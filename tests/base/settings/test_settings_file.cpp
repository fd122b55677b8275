// Reading and writing the settings file format.
#include <gtest/gtest.h>

#include <QThread>
#include <vector>

#include "settings/Settings.h"
#include "settings/SettingsLock.h"

using varnel::Settings;
using varnel::SettingsError;

namespace {

struct ReadCase {
    const char* name;
    const char* valueLine; // everything after "k ="
    bool isList;
    QString text;
    QStringList items;
};

class ReadValue : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadValue, ParsesValueAsDocumented)
{
    const ReadCase& c = GetParam();
    auto s = Settings::fromText(QStringLiteral("[DEFAULT]\nk =") + QString::fromUtf8(c.valueLine) +
                                QStringLiteral("\nafter = x\n"));
    const varnel::SettingValue v = s->value("DEFAULT", "k");
    EXPECT_EQ(v.isList, c.isList);
    if (c.isList)
        EXPECT_EQ(v.items, c.items);
    else
        EXPECT_EQ(v.text, c.text);
    // The following key must not be swallowed by an odd value.
    EXPECT_EQ(s->text("DEFAULT", "after"), "x");
}

INSTANTIATE_TEST_SUITE_P(Values, ReadValue,
                         ::testing::Values(ReadCase{"Bare", " abc", false, "abc", {}},
                                           ReadCase{"BareTrimmed", " \t abc  \t", false, "abc", {}},
                                           ReadCase{"Empty", "", false, "", {}},
                                           ReadCase{"EmptyBlanks", "   ", false, "", {}},
                                           ReadCase{"TrailingComment", " abc # note", false, "abc", {}},
                                           ReadCase{"CommentOnly", " # nothing", false, "", {}},
                                           ReadCase{"HashInsideDoubleQuotes", " \"a#b\" # c", false, "a#b", {}},
                                           ReadCase{"HashInsideSingleQuotes", " 'a#b'", false, "a#b", {}},
                                           ReadCase{"QuotedCommaIsText", " \"2012,2013\"", false, "2012,2013", {}},
                                           ReadCase{"QuotedEmpty", " \"\"", false, "", {}},
                                           ReadCase{"QuotedKeepsBlanks", " \"  a \"", false, "  a ", {}},
                                           ReadCase{"SingleQuotesHoldDouble", " 'say \"hi\"'", false, "say \"hi\"", {}},
                                           ReadCase{"EqualsInValue", " a=b", false, "a=b", {}},
                                           ReadCase{"Chinese", " 储罐站", false, QStringLiteral("储罐站"), {}},
                                           ReadCase{"List", " T2, LT3 ,X", true, {}, {"T2", "LT3", "X"}},
                                           ReadCase{"OneItemList", " T2,", true, {}, {"T2"}},
                                           ReadCase{"OneItemListComment", " T2, # one", true, {}, {"T2"}},
                                           ReadCase{"EmptyMiddleItemKept", " a,,b", true, {}, {"a", "", "b"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsRead, ListAndTextViews)
{
    auto s = Settings::fromText("[DEFAULT]\none = T2\nnone =\nmany = T2,LT3\nquoted = \"a,b\"\nn = -1\n");
    EXPECT_EQ(s->list("DEFAULT", "one"), QStringList{"T2"});
    EXPECT_TRUE(s->list("DEFAULT", "none").isEmpty());
    EXPECT_EQ(s->list("DEFAULT", "many"), (QStringList{"T2", "LT3"}));
    EXPECT_EQ(s->text("DEFAULT", "many"), "T2,LT3");
    EXPECT_EQ(s->list("DEFAULT", "quoted"), QStringList{"a,b"});
    EXPECT_EQ(s->integer("DEFAULT", "n"), -1);
    EXPECT_THROW(s->integer("DEFAULT", "one"), SettingsError);
    EXPECT_THROW(s->integer("DEFAULT", "many"), SettingsError);
    EXPECT_EQ(s->textOr("DEFAULT", "none", "fb"), "fb");
    EXPECT_EQ(s->textOr("NOPE", "x", "fb"), "fb");
}

TEST(SettingsRead, SectionsAndKeysAreCaseSensitiveAndDefaultLendsNothing)
{
    auto s = Settings::fromText("[DEFAULT]\nKey = 1\n[DATA]\nother = 2\n");
    EXPECT_TRUE(s->hasKey("DEFAULT", "Key"));
    EXPECT_FALSE(s->hasKey("DEFAULT", "key"));
    EXPECT_FALSE(s->hasKey("DATA", "Key"));
    EXPECT_FALSE(s->hasSection("default"));
    EXPECT_THROW(s->value("DATA", "Key"), SettingsError);
    EXPECT_THROW(s->value("SYSINFO", "x"), SettingsError);
}

TEST(SettingsRead, WindowsLineEnds)
{
    auto s = Settings::fromText("[DEFAULT]\r\nk = v\r\n");
    EXPECT_EQ(s->text("DEFAULT", "k"), "v");
}

struct BadCase {
    const char* name;
    const char* text;
};

class BadFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFile, IsRefused)
{
    EXPECT_THROW(Settings::fromText(QString::fromUtf8(GetParam().text)), SettingsError);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadFile,
    ::testing::Values(BadCase{"KeyBeforeSection", "k = v\n[DEFAULT]\n"}, BadCase{"UnclosedHeader", "[DEFAULT\nk = v\n"},
                      BadCase{"EmptyHeader", "[]\n"}, BadCase{"NoEquals", "[DEFAULT]\njust words\n"},
                      BadCase{"EmptyKey", "[DEFAULT]\n = v\n"}, BadCase{"UnterminatedQuote", "[DEFAULT]\nk = \"abc\n"},
                      BadCase{"TextAfterQuote", "[DEFAULT]\nk = \"a\" b\n"},
                      BadCase{"DuplicateKey", "[DEFAULT]\nk = 1\nk = 2\n"},
                      BadCase{"DuplicateSection", "[DEFAULT]\n[DEFAULT]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a value is written as, and that it reads back as itself.
struct WriteCase {
    const char* name;
    bool list;
    QString text;
    QStringList items;
    QString written;
};

class WriteValue : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteValue, WritesAndReadsBack)
{
    const WriteCase& c = GetParam();
    auto s = Settings::fromText("[DATA]\n");
    if (c.list)
        s->setList("DATA", "k", c.items);
    else
        s->set("DATA", "k", c.text);
    const QString out = s->serialize();
    EXPECT_EQ(out, "[DATA]\nk = " + c.written + "\n");

    auto back = Settings::fromText(out);
    if (c.list)
        EXPECT_EQ(back->list("DATA", "k"), c.items);
    else {
        EXPECT_FALSE(back->value("DATA", "k").isList);
        EXPECT_EQ(back->text("DATA", "k"), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, WriteValue,
    ::testing::Values(WriteCase{"Plain", false, "abc", {}, "abc"}, WriteCase{"Empty", false, "", {}, "\"\""},
                      WriteCase{"CommaIsQuoted", false, "2012,2013", {}, "\"2012,2013\""},
                      WriteCase{"HashIsQuoted", false, "a#b", {}, "\"a#b\""},
                      WriteCase{"LeadingBlank", false, " a", {}, "\" a\""},
                      WriteCase{"TrailingTab", false, "a\t", {}, "\"a\t\""},
                      WriteCase{"LeadingSingleQuote", false, "'a", {}, "\"'a\""},
                      WriteCase{"EndsWithDoubleQuote", false, "say \"hi\"", {}, "'say \"hi\"'"},
                      WriteCase{"InnerQuoteBare", false, "it's", {}, "it's"},
                      WriteCase{"Chinese", false, QStringLiteral("关闭"), {}, QStringLiteral("关闭")},
                      WriteCase{"CarriageReturnAtTheEnd", false, "x\r", {}, "\"x\r\""},
                      WriteCase{"BothQuotesNeedTripleQuotes", false, "it's \"x\"", {}, "'''it's \"x\"'''"},
                      WriteCase{"VersionFrameWithBothQuotes", false, "D2\"it's\"", {}, "'''D2\"it's\"'''"},
                      WriteCase{"LineBreakNeedsTripleQuotes", false, "a\n# b\n[c]", {}, "'''a\n# b\n[c]'''"},
                      WriteCase{"TripleSingleInsideTakesTripleDouble", false, "x'''\ny", {}, "\"\"\"x'''\ny\"\"\""},
                      WriteCase{"EndsWithTheQuoteOfItsTriple", false, "a\nb'", {}, "'''a\nb''''"},
                      WriteCase{"OneItemList", true, {}, {"T2"}, "T2,"},
                      WriteCase{"List", true, {}, {"T2", "LT3"}, "T2, LT3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsWrite, NumbersAreDecimal)
{
    auto s = Settings::fromText("[SYSINFO]\n");
    s->set("SYSINFO", "start_time", qint64(1700000000));
    s->set("SYSINFO", "neg", qint64(-1));
    EXPECT_EQ(s->serialize(), "[SYSINFO]\nstart_time = 1700000000\nneg = -1\n");
    EXPECT_EQ(s->integer("SYSINFO", "neg"), -1);
}

TEST(SettingsWrite, RefusesWhatCannotBeReadBack)
{
    auto s = Settings::fromText("[DATA]\nk = keep\n");
    EXPECT_THROW(s->set("NOSECTION", "k", "v"), SettingsError);
    // No quoting keeps these whole; what can be stored is in TripleQuotes below.
    EXPECT_THROW(s->set("DATA", "k", "two\nlines with ''' and \"\"\""), SettingsError);
    EXPECT_THROW(s->set("DATA", "k", "\"both' , ''' \"\"\""), SettingsError);
    EXPECT_THROW(s->set("DATA", "k", "cr\r\nlf"), SettingsError);
    EXPECT_THROW(s->setList("DATA", "k", {"a,b"}), SettingsError);
    EXPECT_THROW(s->setList("DATA", "k", {"a#"}), SettingsError);
    EXPECT_THROW(s->setList("DATA", "k", {""}), SettingsError);
    EXPECT_THROW(s->set("DATA", "bad=key", "v"), SettingsError);
    EXPECT_EQ(s->text("DATA", "k"), "keep");
    EXPECT_FALSE(s->hasSection("NOSECTION"));
}

TEST(SettingsWrite, KeepsCommentsOrderAndPutsNewKeysAtSectionEnd)
{
    const QString in =
        "# station settings\n"
        "\n"
        "[DEFAULT]   # identity\n"
        "machex = 001122334455   # written at start\n"
        "# the version\n"
        "version = 2.1.0\n"
        "\n"
        "# next: data\n"
        "[DATA]\n"
        "alarm_alert_number = \"2012,2013\" # open dialogs\n"
        "mode = 0\n";
    auto s = Settings::fromText(in);
    EXPECT_EQ(s->serialize(), in) << "an untouched file must be written back as read";

    s->set("DEFAULT", "machex", "0a1b2c3d4e5f");
    s->set("DEFAULT", "added", "x");
    s->set("DATA", "alarm_alert_number", "");
    s->set("DATA", "lora_check_result", qint64(-1));
    EXPECT_EQ(s->serialize(),
              "# station settings\n"
              "\n"
              "[DEFAULT]   # identity\n"
              "machex = 0a1b2c3d4e5f   # written at start\n"
              "# the version\n"
              "version = 2.1.0\n"
              "added = x\n"
              "\n"
              "# next: data\n"
              "[DATA]\n"
              "alarm_alert_number = \"\" # open dialogs\n"
              "mode = 0\n"
              "lora_check_result = -1\n");
}

TEST(SettingsWrite, NewKeyInSectionWithoutKeysFollowsHeader)
{
    auto s = Settings::fromText("[GRADEUP]\n# later\n[URL]\n");
    s->set("GRADEUP", "to_version", "2.2.0");
    EXPECT_EQ(s->serialize(), "[GRADEUP]\nto_version = 2.2.0\n# later\n[URL]\n");
}

TEST(SettingsShared, ConcurrentReadModifyWriteLosesNothing)
{
    auto s = Settings::fromText("[DATA]\nalarm_alert_number = \"\"\n");
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(QThread::create([&s, t] {
            for (int i = 0; i < kEach; ++i) {
                varnel::SettingsLocker lock;
                QString v = s->text("DATA", "alarm_alert_number");
                const QString id = QString::number(t * 1000 + i);
                s->set("DATA", "alarm_alert_number", v.isEmpty() ? id : v + "," + id);
                s->serialize();
            }
        }));
        threads.back()->start();
    }
    for (QThread* th : threads) {
        th->wait();
        delete th;
    }
    EXPECT_EQ(s->text("DATA", "alarm_alert_number").split(',').size(), kThreads * kEach);
}

} // namespace

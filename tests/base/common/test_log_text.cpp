// Outside text written to a log: control characters become escapes, so one
// event stays one line; everything else is left alone.
#include <gtest/gtest.h>

#include "common/LogText.h"

using varnel::escapeControls;

namespace {

struct Case {
    const char* name;
    QString in;
    QString out;
};

class EscapeControls : public ::testing::TestWithParam<Case> {};

TEST_P(EscapeControls, OneLine)
{
    EXPECT_EQ(escapeControls(GetParam().in).toStdString(), GetParam().out.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeControls,
    ::testing::Values(
        Case{"UriOfTwoLineFeeds", QStringLiteral("put_\n\n"), QStringLiteral("put_\\n\\n")},
        Case{"CarriageReturnAndTab", QStringLiteral("a\r\tb"), QStringLiteral("a\\r\\tb")},
        Case{"OtherC0AndDel", QString::fromLatin1("D2\x0b\x00\x1b[2J\x7f", 9), QStringLiteral("D2\\x0b\\x00\\x1b[2J\\x7f")},
        Case{"C1AndUnicodeSeparators", QStringLiteral("nel\u0085 ls\u2028 ps\u2029"),
             QStringLiteral("nel\\x85 ls\\u2028 ps\\u2029")},
        Case{"PrintableTextUntouched", QStringLiteral("C:\\dir 关闭 \\n é"), QStringLiteral("C:\\dir 关闭 \\n é")},
        Case{"Empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

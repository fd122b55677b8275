// Outside text written to a log: control characters become escapes, so one
// event stays one line; everything else is left alone. Credentials in URLs
// are hidden.
#include <gtest/gtest.h>

#include "common/LogText.h"

using varnel::escapeControls;
using varnel::redactUrlCredentials;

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
    ::testing::Values(Case{"UriOfTwoLineFeeds", QStringLiteral("put_\n\n"), QStringLiteral("put_\\n\\n")},
                      Case{"CarriageReturnAndTab", QStringLiteral("a\r\tb"), QStringLiteral("a\\r\\tb")},
                      Case{"OtherC0AndDel", QString::fromLatin1("D2\x0b\x00\x1b[2J\x7f", 9),
                           QStringLiteral("D2\\x0b\\x00\\x1b[2J\\x7f")},
                      Case{"C1AndUnicodeSeparators", QStringLiteral("nel\u0085 ls\u2028 ps\u2029"),
                           QStringLiteral("nel\\x85 ls\\u2028 ps\\u2029")},
                      Case{"PrintableTextUntouched", QStringLiteral("C:\\dir 关闭 \\n é"),
                           QStringLiteral("C:\\dir 关闭 \\n é")},
                      Case{"Empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

class RedactUrlCredentials : public ::testing::TestWithParam<Case> {};

TEST_P(RedactUrlCredentials, HidesUserAndPassword)
{
    EXPECT_EQ(redactUrlCredentials(GetParam().in).toStdString(), GetParam().out.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RedactUrlCredentials,
    ::testing::Values(
        Case{"UserAndPassword", QStringLiteral("URL cloud_base_url \"https://user:pw@cloud.example:8443\" refused"),
             QStringLiteral("URL cloud_base_url \"https://***@cloud.example:8443\" refused")},
        Case{"UserOnlyAndPath", QStringLiteral("GET http://op@10.0.0.1/repeaterapp/getinfobyid failed"),
             QStringLiteral("GET http://***@10.0.0.1/repeaterapp/getinfobyid failed")},
        Case{"PasswordWithAtAndColon", QStringLiteral("https://u:p@ss:w@host/x"), QStringLiteral("https://***@host/x")},
        Case{"TwoUrlsOnOneLine", QStringLiteral("from coap+tcp://a:b@h1 to https://c:d@h2"),
             QStringLiteral("from coap+tcp://***@h1 to https://***@h2")},
        Case{"AtInThePathIsNoCredential", QStringLiteral("https://host/mail@example"),
             QStringLiteral("https://host/mail@example")},
        Case{"NoUrlUntouched", QStringLiteral("user:pw@host 内容为:4002"), QStringLiteral("user:pw@host 内容为:4002")},
        Case{"UrlWithoutCredentials", QStringLiteral("https://127.0.0.1:8443"),
             QStringLiteral("https://127.0.0.1:8443")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

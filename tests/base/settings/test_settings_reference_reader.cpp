// Every text the station writes into conf/config.ini reads back as the same
// text in the format's reference implementation (Python configobj), and in
// our own reader, also when other keys and comments surround it.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "settings/Settings.h"

using varnel::Settings;

namespace {

struct Text {
    const char* key;
    QString text;
};

// What the station stores: program directories, version frames, cloud texts,
// product id lists, numbers; with the characters that need quoting.
const Text kTexts[] = {
    {"program_dir", QStringLiteral("/opt/it's \"x\"/station")},
    {"program_dir_plain", QStringLiteral("/opt/varnel")},
    {"version_frame_quotes", QStringLiteral("D2\"it's\"")},
    {"version_frame_break", QStringLiteral("D2-GW\nv3.1\n")},
    {"version_frame_controls", QString::fromLatin1("D2\x0b\x0c\x01\x7f"
                                                   "end")},
    {"version_frame_cr", QStringLiteral("D2\rGW")},
    {"ends_with_cr", QStringLiteral("GW\r")},
    {"leading_break", QStringLiteral("\nD2")},
    {"comment_and_section_lines", QStringLiteral("a\n# not a comment\n[not a section]\nk = v")},
    {"hash_and_both_quotes", QStringLiteral("a#b\"c'")},
    {"triple_single_inside", QStringLiteral("x'''y\"z")},
    {"triple_double_inside", QStringLiteral("x\"\"\"y'z")},
    {"triple_single_and_break", QStringLiteral("x'''\ny")},
    {"blank_lines", QStringLiteral("multi\n\n  indented\n")},
    {"edge_blanks", QStringLiteral("  padded\t")},
    {"edge_nbsp", QStringLiteral("\u00a0x\u00a0")},
    {"ids", QStringLiteral("201001,201002")},
    {"url", QStringLiteral("https://cloud.example/pkg?v=2.1#part")},
    {"chinese", QStringLiteral("关闭 \"忽略\" it's")},
    {"empty", QString()},
    {"number", QStringLiteral("-1")},
};

QString pythonWithConfigobj()
{
    // The distribution's interpreter: configobj comes as a Debian package.
    const QString python = QStringLiteral(VARNEL_SYSTEM_PYTHON3);
    if (!QFile::exists(python))
        return {};
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QStringLiteral("import configobj")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return python;
}

const char* kReader = R"PY(
import json, sys
from configobj import ConfigObj
c = ConfigObj(sys.argv[1], encoding='utf-8', interpolation=False, file_error=True)
print(json.dumps({s: dict(c[s]) for s in c.sections}))
)PY";

TEST(ReferenceReader, ReadsEveryWrittenTextAsTheSameText)
{
    const QString python = pythonWithConfigobj();
    if (python.isEmpty())
        GTEST_SKIP() << VARNEL_SYSTEM_PYTHON3 " with configobj (python3-configobj) is not installed";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    auto s = Settings::fromText(QStringLiteral("# station settings\n"
                                               "[DEFAULT]\n"
                                               "machex = 001122334455   # identity\n"
                                               "[DATA]\n"
                                               "# after the texts\n"
                                               "[SERVER]\n"
                                               "baudrate = 9600\n"),
                                path);
    for (const Text& t : kTexts)
        s->set(QStringLiteral("DATA"), QLatin1String(t.key), t.text);
    s->writeBack();

    // Our own reader first: the file reads back as itself, neighbours intact.
    auto back = Settings::load(path);
    for (const Text& t : kTexts) {
        EXPECT_FALSE(back->value(QStringLiteral("DATA"), QLatin1String(t.key)).isList) << t.key;
        EXPECT_EQ(back->text(QStringLiteral("DATA"), QLatin1String(t.key)), t.text) << t.key;
    }
    EXPECT_EQ(back->text(QStringLiteral("DEFAULT"), QStringLiteral("machex")), QStringLiteral("001122334455"));
    EXPECT_EQ(back->integer(QStringLiteral("SERVER"), QStringLiteral("baudrate")), 9600);
    EXPECT_EQ(back->serialize(), s->serialize());

    QProcess reader;
    reader.start(python, {QStringLiteral("-c"), QString::fromLatin1(kReader), path});
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QByteArray out = reader.readAllStandardOutput();
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString() << "\n" << QFile(path).exists();
    QJsonParseError error{};
    const QJsonObject sections = QJsonDocument::fromJson(out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();

    const QJsonObject data = sections.value(QStringLiteral("DATA")).toObject();
    for (const Text& t : kTexts) {
        const QJsonValue v = data.value(QLatin1String(t.key));
        ASSERT_TRUE(v.isString()) << t.key << " read as "
                                  << QJsonDocument(QJsonObject{{"v", v}}).toJson().toStdString();
        EXPECT_EQ(v.toString(), t.text) << t.key;
    }
    EXPECT_EQ(sections.value(QStringLiteral("DEFAULT")).toObject().value(QStringLiteral("machex")).toString(),
              QStringLiteral("001122334455"));
    EXPECT_EQ(sections.value(QStringLiteral("SERVER")).toObject().value(QStringLiteral("baudrate")).toString(),
              QStringLiteral("9600"));
}

} // namespace

#include "StationCommandLine.h"

#include <QStringList>
#include <cstdio>

#include "common/ProgramVersion.h"

namespace varnel {

namespace {

// The options QApplication and its X11 and offscreen platforms read
// (either "-name" or "--name"), with and without a value.
const QStringList& qtOptionsWithValue()
{
    static const QStringList names = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("session"),
        QStringLiteral("display"),
        QStringLiteral("geometry"),
        QStringLiteral("title"),
        QStringLiteral("icon"),
        QStringLiteral("name"),
        QStringLiteral("visual"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
        QStringLiteral("qmljsdebugger"),
    };
    return names;
}

const QStringList& qtFlags()
{
    static const QStringList names = {
        QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
        QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability"),
    };
    return names;
}

// "-platform" and "--platform" alike; empty for anything else.
QString optionName(const QString& arg)
{
    if (arg.startsWith(QLatin1String("--")))
        return arg.mid(2);
    if (arg.startsWith(QLatin1Char('-')))
        return arg.mid(1);
    return QString();
}

} // namespace

QString StationCommandLine::usage()
{
    return QStringLiteral(
        "usage: varnel-station [--wait-for-port] [Qt options]\n"
        "       varnel-station --help | --version\n"
        "\n"
        "Runs the Varnel-Cloud station from the folder that holds the program\n"
        "(conf/config.ini, bin/data.db, log/). One station runs per folder.\n"
        "\n"
        "  --wait-for-port  a serial port missing at start is opened once it appears\n"
        "                   (checked every 5 s) instead of ending the start\n"
        "  --help           this text\n"
        "  --version        the program version\n"
        "\n"
        "Qt options such as -platform NAME, -display DISPLAY or -style NAME are\n"
        "handed to Qt.\n");
}

int StationCommandLine::answer() const
{
    switch (action) {
    case Action::Help:
        std::fputs(usage().toLocal8Bit().constData(), stdout);
        return 0;
    case Action::Version:
        std::printf("varnel-station %s\n", programVersion().toLocal8Bit().constData());
        return 0;
    case Action::Refuse:
    case Action::Run:
        break;
    }
    std::fprintf(stderr, "varnel-station: %s\n%s", refused.toLocal8Bit().constData(),
                 usage().toLocal8Bit().constData());
    return 2;
}

StationCommandLine StationCommandLine::parse(int argc, char** argv)
{
    StationCommandLine cl;
    if (argc > 0)
        cl.qtArgs.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            cl.action = Action::Help;
            break;
        }
        if (arg == QLatin1String("--version")) {
            cl.action = Action::Version;
            break;
        }
        if (arg == QLatin1String("--wait-for-port")) {
            cl.waitForPort = true;
            continue;
        }
        const QString name = optionName(arg);
        const QString bare = name.section(QLatin1Char('='), 0, 0);
        const bool inlineValue = name.contains(QLatin1Char('='));
        if (qtFlags().contains(name)) {
            cl.qtArgs.push_back(argv[i]);
            continue;
        }
        if (qtOptionsWithValue().contains(bare)) {
            cl.qtArgs.push_back(argv[i]);
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    cl.action = Action::Refuse;
                    cl.refused = QStringLiteral("%1 needs a value").arg(arg);
                    break;
                }
                cl.qtArgs.push_back(argv[++i]);
            }
            continue;
        }
        cl.action = Action::Refuse;
        cl.refused = QStringLiteral("unknown argument %1").arg(arg);
        break;
    }
    cl.qtArgs.push_back(nullptr);
    return cl;
}

} // namespace varnel

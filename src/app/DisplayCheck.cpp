#include "DisplayCheck.h"

#include <xcb/xcb.h>

namespace varnel {

namespace {

// The value of "-name value" or "-name=value" ("--name" too), as Qt reads it.
QString argument(int argc, char** argv, const char* name)
{
    const QByteArray single = QByteArray("-") + name;
    const QByteArray dashed = QByteArray("--") + name;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if ((arg == single || arg == dashed) && i + 1 < argc)
            return QString::fromLocal8Bit(argv[i + 1]);
        for (const QByteArray& prefix : {single + '=', dashed + '='})
            if (arg.startsWith(prefix))
                return QString::fromLocal8Bit(arg.mid(prefix.size()));
    }
    return {};
}

} // namespace

std::optional<QString> missingDisplay(int argc, char** argv)
{
    QString platform = argument(argc, argv, "platform");
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt 5's default on Linux; "xcb:option" passes options to the plugin.
    platform = platform.section(QLatin1Char(':'), 0, 0).trimmed();
    if (!platform.isEmpty() && platform != QLatin1String("xcb"))
        return std::nullopt;

    QString display = argument(argc, argv, "display");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("cannot connect to X display %1").arg(display);
    return std::nullopt;
}

} // namespace varnel

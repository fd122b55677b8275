#pragma once
// Qt's xcb platform aborts the process when it cannot reach an X display,
// with nothing in the station's own log. The station looks first, so that it
// can say so there and end with code 1 like any other failed start.
#include <QString>
#include <optional>

namespace varnel {

// Why the platform Qt is about to use has no display ("DISPLAY is not set",
// "cannot connect to X display :5"); nothing when it needs none (offscreen,
// minimal, ...) or the display answers. Reads -platform / -display from the
// command line as Qt does, else QT_QPA_PLATFORM and DISPLAY.
std::optional<QString> missingDisplay(int argc, char** argv);

} // namespace varnel

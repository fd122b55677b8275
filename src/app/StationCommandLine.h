#pragma once
// The station's command line: its own options (--help, --version,
// --wait-for-port) and Qt's (-platform, -display, -style, ...), which are
// handed on to the application object. Read before anything is opened, so
// --help and --version start nothing and a mistyped option is refused at
// once instead of being ignored.
#include <QString>
#include <vector>

namespace varnel {

struct StationCommandLine {
    enum class Action { Run, Help, Version, Refuse };

    Action action = Action::Run;
    // A serial port missing at start is waited for (the user unit) instead
    // of ending the start.
    bool waitForPort = false;
    // For Refuse: what was not understood ("unknown argument -x").
    QString refused;
    // argv for the application object: the program name and Qt's options,
    // without the station's own; null-terminated as argv is.
    std::vector<char*> qtArgs;

    static StationCommandLine parse(int argc, char** argv);
    static QString usage();
    // For every action but Run: prints the help, the version or the refusal
    // with the usage, and returns the exit code (0, or 2 for a refusal).
    int answer() const;
};

} // namespace varnel

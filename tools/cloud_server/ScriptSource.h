#pragma once
// The reply script: rules from the command line, then those of the script
// file, which is read again before each request so a test can change what the
// server answers between requests (write a new file and rename it over).
#include <QString>
#include <QStringList>

#include "ReplyScript.h"

namespace cloudsim {

class ScriptSource {
public:
    ScriptSource(const QStringList& commandLineRules, const QString& scriptPath);
    // Checks the rules once at start-up.
    bool validate(QString* error) const;
    // The current script; a script file that cannot be read or parsed leaves
    // the command-line rules (and says why on stderr).
    ReplyScript current() const;

private:
    QStringList m_rules;
    QString m_path;
};

} // namespace cloudsim

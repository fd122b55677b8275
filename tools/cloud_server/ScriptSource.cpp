#include "ScriptSource.h"

#include <QFile>
#include <cstdio>

namespace cloudsim {

ScriptSource::ScriptSource(const QStringList& commandLineRules, const QString& scriptPath)
    : m_rules(commandLineRules), m_path(scriptPath)
{
}

bool ScriptSource::validate(QString* error) const
{
    ReplyScript s;
    for (const QString& rule : m_rules)
        if (!s.addLine(rule, error))
            return false;
    if (!m_path.isEmpty() && QFile::exists(m_path)) {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(m_path);
            return false;
        }
        ReplyScript fromFile;
        return fromFile.parse(QString::fromUtf8(f.readAll()), error);
    }
    return true;
}

ReplyScript ScriptSource::current() const
{
    QString text = m_rules.join(QLatin1Char('\n'));
    if (!m_path.isEmpty()) {
        QFile f(m_path);
        if (f.open(QIODevice::ReadOnly))
            text += QLatin1Char('\n') + QString::fromUtf8(f.readAll());
    }
    ReplyScript s;
    QString error;
    if (!s.parse(text, &error)) {
        std::fprintf(stderr, "reply script: %s\n", qPrintable(error));
        ReplyScript fallback;
        fallback.parse(m_rules.join(QLatin1Char('\n')), nullptr);
        return fallback;
    }
    return s;
}

} // namespace cloudsim

#include "ReplyScript.h"

#include <QRegularExpression>
#include <QStringList>

namespace cloudsim {

namespace {

bool strictHex(const QString& text, QByteArray* out)
{
    static const QRegularExpression re(QStringLiteral("^([0-9a-fA-F]{2})*$"));
    if (!re.match(text).hasMatch())
        return false;
    *out = QByteArray::fromHex(text.toLatin1());
    return true;
}

// Splits "word rest-of-line" at the first run of blanks.
QPair<QString, QString> firstWord(const QString& s)
{
    const QString t = s.trimmed();
    const int sp = t.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (sp < 0)
        return {t, QString()};
    return {t.left(sp), t.mid(sp).trimmed()};
}

} // namespace

bool ReplyScript::parse(const QString& text, QString* error)
{
    m_coap.clear();
    m_http.clear();
    int lineNo = 0;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        ++lineNo;
        QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString why;
        if (!addLine(line, &why)) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
            return false;
        }
    }
    return true;
}

bool ReplyScript::addLine(const QString& lineIn, QString* error)
{
    QString line = lineIn.trimmed();
    // Command-line form URI=ACTION.
    const int eq = line.indexOf(QLatin1Char('='));
    const int sp = line.indexOf(QLatin1Char(' '));
    if (eq > 0 && (sp < 0 || eq < sp))
        line[eq] = QLatin1Char(' ');

    auto [target, rest] = firstWord(line);
    if (target.isEmpty()) {
        *error = QStringLiteral("empty rule");
        return false;
    }
    if (target == QLatin1String("http")) {
        auto [path, actionRest] = firstWord(rest);
        auto [action, arg] = firstWord(actionRest);
        HttpRule rule;
        if (action == QLatin1String("serve"))
            rule.kind = HttpRule::Kind::Serve;
        else if (action == QLatin1String("silence"))
            rule.kind = HttpRule::Kind::Silence;
        else if (action == QLatin1String("raw")) {
            rule.kind = HttpRule::Kind::Raw;
            rule.body = arg.toUtf8();
        } else {
            *error = QStringLiteral("unknown http action '%1'").arg(action);
            return false;
        }
        if (!path.startsWith(QLatin1Char('/'))) {
            *error = QStringLiteral("http path must begin with '/'");
            return false;
        }
        m_http.insert(path, rule);
        return true;
    }

    CoapRule rule;
    const auto split = firstWord(rest);
    QString word = split.first;
    QString arg = split.second;
    if (word == QLatin1String("spoof")) {
        rule.spoof = true;
        const auto next = firstWord(arg);
        word = next.first;
        arg = next.second;
    }
    if (word == QLatin1String("after")) {
        const auto [ms, afterRest] = firstWord(arg);
        bool ok = false;
        rule.delayMs = ms.toInt(&ok);
        if (!ok || rule.delayMs < 0 || rule.delayMs > 60000) {
            *error = QStringLiteral("after needs milliseconds (0 to 60000)");
            return false;
        }
        const auto next = firstWord(afterRest);
        word = next.first;
        arg = next.second;
    }
    rule.kind = CoapRule::Kind::Reply;
    if (word == QLatin1String("silence")) {
        rule.kind = CoapRule::Kind::Silence;
    } else if (word == QLatin1String("changed")) {
        rule.head = QByteArray("\x60\x44", 2);
    } else if (word == QLatin1String("created")) {
        rule.head = QByteArray("\x60\x41", 2);
    } else if (word == QLatin1String("not-acceptable")) {
        rule.head = QByteArray("\x60\x86", 2);
    } else if (word == QLatin1String("content")) {
        rule.head = QByteArray("\x60\x45", 2);
    } else if (word == QLatin1String("content-pid")) {
        rule.head = QByteArray("\x60\x45", 2);
        rule.hasPayload = true;
        rule.payload = arg.toUtf8();
        if (rule.payload.size() != 12) {
            *error = QStringLiteral("content-pid needs 12 characters");
            return false;
        }
    } else if (word == QLatin1String("content-list")) {
        rule.head = QByteArray("\x60\x45", 2);
        rule.hasPayload = true;
        rule.payload = arg.toUtf8();
    } else if (word == QLatin1String("content-hex")) {
        rule.head = QByteArray("\x60\x45", 2);
        rule.hasPayload = true;
        if (!strictHex(arg, &rule.payload)) {
            *error = QStringLiteral("content-hex needs hex digits");
            return false;
        }
    } else if (word == QLatin1String("raw")) {
        if (!strictHex(arg, &rule.raw) || rule.raw.isEmpty()) {
            *error = QStringLiteral("raw needs hex digits");
            return false;
        }
    } else {
        *error = QStringLiteral("unknown action '%1'").arg(word);
        return false;
    }
    m_coap[target].append(rule);
    return true;
}

QList<CoapRule> ReplyScript::coapRules(const QString& uri) const
{
    auto it = m_coap.constFind(uri);
    if (it != m_coap.constEnd())
        return *it;
    it = m_coap.constFind(QStringLiteral("*"));
    if (it != m_coap.constEnd())
        return *it;
    CoapRule changed;
    changed.kind = CoapRule::Kind::Reply;
    changed.head = QByteArray("\x60\x44", 2);
    return {changed};
}

HttpRule ReplyScript::httpRule(const QString& path) const
{
    return m_http.value(path, HttpRule{});
}

QByteArray ReplyScript::replyBytes(const CoapRule& rule, const QByteArray& messageId)
{
    if (rule.head.isEmpty())
        return rule.raw;
    QByteArray out = rule.head + messageId;
    if (rule.hasPayload) {
        out.append(char(0xFF));
        out.append(rule.payload);
    }
    return out;
}

QString requestUri(const QByteArray& d)
{
    if (d.size() < 5)
        return {};
    const int length = quint8(d.at(4)) & 0x0F;
    if ((quint8(d.at(4)) >> 4) != 11 || length == 0 || length > 12 || d.size() < 5 + length)
        return {};
    return QString::fromLatin1(d.mid(5, length));
}

} // namespace cloudsim

#include "literal/LiteralParser.h"

#include <QTextCodec>
#include <cmath>
#include <limits>

namespace varnel {

bool LiteralDict::contains(const QString& key) const
{
    for (const auto& item : items)
        if (item.first == key)
            return true;
    return false;
}

QVariant LiteralDict::value(const QString& key) const
{
    for (const auto& item : items)
        if (item.first == key)
            return item.second;
    return {};
}

QStringList LiteralDict::keys() const
{
    QStringList out;
    out.reserve(items.size());
    for (const auto& item : items)
        out << item.first;
    return out;
}

QVariantMap LiteralDict::toMap() const
{
    QVariantMap out;
    for (const auto& item : items)
        out.insert(item.first, LiteralParser::toPlain(item.second));
    return out;
}

namespace {

// Thrown inside the parser only; parse() turns it into a result.
struct ParseFailure {
    QString message;
    int offset;
};

class Parser {
public:
    Parser(const QString& text, LiteralParser::DictForm form, int maxDepth)
        : m_text(text), m_form(form), m_maxDepth(maxDepth)
    {
    }

    QVariant document()
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("empty input"));
        QVariant v = value(0);
        skipSpace();
        if (!atEnd())
            fail(QStringLiteral("unexpected text after the value"));
        return v;
    }

private:
    [[noreturn]] void fail(const QString& message) const { throw ParseFailure{message, m_pos}; }
    [[noreturn]] void failAt(int pos, const QString& message) const { throw ParseFailure{message, pos}; }

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    void skipSpace()
    {
        while (!atEnd()) {
            const ushort c = m_text.at(m_pos).unicode();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
                ++m_pos;
            else
                break;
        }
    }

    QVariant value(int depth)
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("value expected, input ended"));
        const QChar c = peek();
        if (c == QLatin1Char('['))
            return list(depth + 1);
        if (c == QLatin1Char('{'))
            return dict(depth + 1);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            return strings();
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.'))
            return number();
        if (c.isLetter() || c == QLatin1Char('_'))
            return name();
        fail(QStringLiteral("unexpected character '%1'").arg(c));
    }

    void enter(int depth) const
    {
        if (depth > m_maxDepth)
            fail(QStringLiteral("nesting deeper than %1").arg(m_maxDepth));
    }

    QVariant list(int depth)
    {
        enter(depth);
        ++m_pos; // '['
        QVariantList out;
        skipSpace();
        if (peek() == QLatin1Char(']')) {
            ++m_pos;
            return out;
        }
        for (;;) {
            out.append(value(depth));
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("list not closed"));
            const QChar c = peek();
            if (c == QLatin1Char(']')) {
                ++m_pos;
                return out;
            }
            if (c != QLatin1Char(','))
                fail(QStringLiteral("',' or ']' expected in list"));
            ++m_pos;
            skipSpace();
            if (peek() == QLatin1Char(']')) { // trailing comma
                ++m_pos;
                return out;
            }
        }
    }

    QVariant dict(int depth)
    {
        enter(depth);
        ++m_pos; // '{'
        LiteralDict out;
        skipSpace();
        if (peek() == QLatin1Char('}')) {
            ++m_pos;
            return finishDict(std::move(out));
        }
        for (;;) {
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("dict not closed"));
            const QString key = dictKey();
            skipSpace();
            if (peek() != QLatin1Char(':'))
                fail(QStringLiteral("':' expected after dict key"));
            ++m_pos;
            QVariant v = value(depth);
            bool replaced = false;
            for (auto& item : out.items) {
                if (item.first == key) {
                    item.second = v;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                out.items.append(qMakePair(key, v));
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("dict not closed"));
            const QChar c = peek();
            if (c == QLatin1Char('}')) {
                ++m_pos;
                return finishDict(std::move(out));
            }
            if (c != QLatin1Char(','))
                fail(QStringLiteral("',' or '}' expected in dict"));
            ++m_pos;
            skipSpace();
            if (peek() == QLatin1Char('}')) { // trailing comma
                ++m_pos;
                return finishDict(std::move(out));
            }
        }
    }

    // A quoted text, or a whole number (the codes of an option record), kept
    // as its decimal text.
    QString dictKey()
    {
        const QChar q = peek();
        if (q == QLatin1Char('\'') || q == QLatin1Char('"'))
            return strings();
        if (isAsciiDigit(q) || q == QLatin1Char('-') || q == QLatin1Char('+')) {
            const int start = m_pos;
            const QVariant n = number();
            if (n.userType() != QMetaType::LongLong)
                failAt(start, QStringLiteral("dict key must be a quoted text or a whole number"));
            return QString::number(n.toLongLong());
        }
        fail(QStringLiteral("quoted key or whole number expected in dict"));
    }

    QVariant finishDict(LiteralDict&& d) const
    {
        if (m_form == LiteralParser::DictForm::Ordered)
            return QVariant::fromValue(d);
        QVariantMap map;
        for (const auto& item : d.items)
            map.insert(item.first, item.second);
        return map;
    }

    // One or more adjacent string literals, joined.
    QString strings()
    {
        QString out = string();
        for (;;) {
            const int save = m_pos;
            skipSpace();
            const QChar c = peek();
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                out += string();
            } else {
                m_pos = save;
                return out;
            }
        }
    }

    static int hexValue(QChar c)
    {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    }

    uint hexDigits(int count)
    {
        uint v = 0;
        for (int i = 0; i < count; ++i) {
            if (atEnd())
                fail(QStringLiteral("string not closed"));
            const int h = hexValue(peek());
            if (h < 0)
                fail(QStringLiteral("bad hex escape"));
            v = v * 16 + uint(h);
            ++m_pos;
        }
        return v;
    }

    void appendCodePoint(QString& out, uint cp, int escapeStart)
    {
        if (cp > 0x10FFFF)
            failAt(escapeStart, QStringLiteral("escape beyond the Unicode range"));
        if (cp >= 0xD800 && cp <= 0xDFFF)
            failAt(escapeStart, QStringLiteral("escape of a lone surrogate"));
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(ushort(cp));
        }
    }

    QString string()
    {
        const QChar quote = peek();
        const int start = m_pos;
        ++m_pos;
        QString out;
        for (;;) {
            if (atEnd())
                failAt(start, QStringLiteral("string not closed"));
            const QChar c = m_text.at(m_pos);
            if (c == quote) {
                ++m_pos;
                return out;
            }
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                fail(QStringLiteral("line break inside a string"));
            if (c != QLatin1Char('\\')) {
                out += c;
                ++m_pos;
                continue;
            }
            const int escapeStart = m_pos;
            ++m_pos;
            if (atEnd())
                failAt(start, QStringLiteral("string not closed"));
            const QChar e = m_text.at(m_pos);
            ++m_pos;
            switch (e.unicode()) {
            // clang-format off
            case '\\': out += QLatin1Char('\\'); break;
            case '\'': out += QLatin1Char('\''); break;
            case '"': out += QLatin1Char('"'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'v': out += QLatin1Char('\v'); break;
            case 'a': out += QLatin1Char('\a'); break;
            case '\n': break;  // line continuation
            case 'x': appendCodePoint(out, hexDigits(2), escapeStart); break;
            case 'u': appendCodePoint(out, hexDigits(4), escapeStart); break;
            case 'U': appendCodePoint(out, hexDigits(8), escapeStart); break;
            // clang-format on
            default:
                if (e.unicode() >= '0' && e.unicode() <= '7') {
                    uint v = e.unicode() - '0';
                    for (int i = 0; i < 2 && !atEnd(); ++i) {
                        const ushort d = peek().unicode();
                        if (d < '0' || d > '7')
                            break;
                        v = v * 8 + (d - '0');
                        ++m_pos;
                    }
                    appendCodePoint(out, v, escapeStart);
                } else {
                    // Unknown escapes stay as written, backslash included.
                    out += QLatin1Char('\\');
                    out += e;
                }
            }
        }
    }

    QVariant number()
    {
        const int start = m_pos;
        bool negative = false;
        if (peek() == QLatin1Char('-') || peek() == QLatin1Char('+')) {
            negative = peek() == QLatin1Char('-');
            ++m_pos;
        }
        const int digitsStart = m_pos;
        int intDigits = 0;
        while (!atEnd() && isAsciiDigit(peek())) {
            ++m_pos;
            ++intDigits;
        }
        bool isDecimal = false;
        int fracDigits = 0;
        if (peek() == QLatin1Char('.')) {
            isDecimal = true;
            ++m_pos;
            while (!atEnd() && isAsciiDigit(peek())) {
                ++m_pos;
                ++fracDigits;
            }
        }
        if (intDigits == 0 && fracDigits == 0)
            failAt(start, QStringLiteral("number expected"));
        if (peek() == QLatin1Char('e') || peek() == QLatin1Char('E')) {
            isDecimal = true;
            ++m_pos;
            if (peek() == QLatin1Char('-') || peek() == QLatin1Char('+'))
                ++m_pos;
            int expDigits = 0;
            while (!atEnd() && isAsciiDigit(peek())) {
                ++m_pos;
                ++expDigits;
            }
            if (expDigits == 0)
                failAt(start, QStringLiteral("exponent without digits"));
        }
        if (!atEnd() && (peek().isLetterOrNumber() || peek() == QLatin1Char('_')))
            fail(QStringLiteral("unexpected character '%1' in number").arg(peek()));

        const QString lexeme = m_text.mid(start, m_pos - start);
        if (!isDecimal) {
            // Accumulate by hand: exact for all of qlonglong, out of range otherwise.
            const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                           : quint64(std::numeric_limits<qint64>::max());
            quint64 v = 0;
            for (int i = digitsStart; i < m_pos; ++i) {
                const quint64 d = m_text.at(i).unicode() - '0';
                if (v > (limit - d) / 10)
                    failAt(start, QStringLiteral("integer out of range"));
                v = v * 10 + d;
            }
            if (negative)
                return v == quint64(std::numeric_limits<qint64>::max()) + 1
                           ? QVariant(std::numeric_limits<qlonglong>::min())
                           : QVariant(-qlonglong(v));
            return QVariant(qlonglong(v));
        }
        bool ok = false;
        const double d = lexeme.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            failAt(start, QStringLiteral("number out of range"));
        return QVariant(d);
    }

    static bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

    QVariant name()
    {
        const int start = m_pos;
        while (!atEnd() && (peek().isLetterOrNumber() || peek() == QLatin1Char('_')))
            ++m_pos;
        const QString word = m_text.mid(start, m_pos - start);
        if (word == QLatin1String("True"))
            return QVariant(true);
        if (word == QLatin1String("False"))
            return QVariant(false);
        if (word == QLatin1String("None"))
            return QVariant();
        failAt(start, QStringLiteral("unknown name '%1'").arg(word.left(32)));
    }

    const QString& m_text;
    LiteralParser::DictForm m_form;
    int m_maxDepth;
    int m_pos = 0;
};

LiteralResult failure(const QString& message, int offset)
{
    LiteralResult r;
    r.error = message;
    r.offset = offset;
    return r;
}

} // namespace

LiteralResult LiteralParser::parse(const QString& text, DictForm form)
{
    return parse(text, form, Limits{});
}

LiteralResult LiteralParser::parse(const QString& text, DictForm form, const Limits& limits)
{
    if (text.size() > limits.maxLength)
        return failure(QStringLiteral("input longer than %1 characters").arg(limits.maxLength), limits.maxLength);
    try {
        Parser p(text, form, limits.maxDepth);
        LiteralResult r;
        r.value = p.document();
        r.ok = true;
        return r;
    } catch (const ParseFailure& f) {
        return failure(f.message, f.offset);
    }
}

LiteralResult LiteralParser::parseUtf8(const QByteArray& bytes, DictForm form)
{
    return parseUtf8(bytes, form, Limits{});
}

LiteralResult LiteralParser::parseUtf8(const QByteArray& bytes, DictForm form, const Limits& limits)
{
    if (bytes.size() > limits.maxLength)
        return failure(QStringLiteral("input longer than %1 bytes").arg(limits.maxLength), limits.maxLength);
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return failure(QStringLiteral("input is not valid UTF-8"), 0);
    return parse(text, form, limits);
}

QVariant LiteralParser::toPlain(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<LiteralDict>())
        return value.value<LiteralDict>().toMap();
    if (value.type() == QVariant::List) {
        QVariantList out;
        const QVariantList in = value.toList();
        out.reserve(in.size());
        for (const QVariant& v : in)
            out.append(toPlain(v));
        return out;
    }
    if (value.type() == QVariant::Map) {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(it.key(), toPlain(it.value()));
        return out;
    }
    return value;
}

} // namespace varnel

#include "common/CoapMessage.h"

#include "common/VarnelError.h"

namespace varnel::coap {

namespace {

constexpr int kVersion = 1;
constexpr int kMaxToken = 8;

quint8 byteAt(const QByteArray& b, int i)
{
    return static_cast<quint8>(b.at(i));
}

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// An option header nibble with its extension bytes (RFC 7252 3.1).
bool extended(const QByteArray& b, int& pos, int nibble, quint32& out, const char* what, QString* error)
{
    if (nibble < 13) {
        out = quint32(nibble);
        return true;
    }
    if (nibble == 13) {
        if (pos + 1 > b.size())
            return fail(error, QStringLiteral("option %1 extension runs past the end").arg(QLatin1String(what)));
        out = 13u + byteAt(b, pos);
        pos += 1;
        return true;
    }
    if (nibble == 14) {
        if (pos + 2 > b.size())
            return fail(error, QStringLiteral("option %1 extension runs past the end").arg(QLatin1String(what)));
        out = 269u + ((quint32(byteAt(b, pos)) << 8) | byteAt(b, pos + 1));
        pos += 2;
        return true;
    }
    return fail(error, QStringLiteral("option %1 nibble 15 is reserved").arg(QLatin1String(what)));
}

} // namespace

QString codeText(Code code)
{
    const quint8 c = static_cast<quint8>(code);
    return QStringLiteral("%1.%2").arg(c >> 5).arg(c & 0x1F, 2, 10, QLatin1Char('0'));
}

QByteArray head(Type type, Code code)
{
    QByteArray b(2, '\0');
    b[0] = static_cast<char>((kVersion << 6) | (static_cast<int>(type) << 4));
    b[1] = static_cast<char>(code);
    return b;
}

QByteArray uint16BE(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = static_cast<char>(v >> 8);
    b[1] = static_cast<char>(v & 0xFF);
    return b;
}

QByteArray uint32BE(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

QByteArray request(Code method, quint16 messageId, const QByteArray& uri, const QByteArray& payload)
{
    if (uri.isEmpty() || uri.size() > kMaxShortUri)
        throw VarnelError(QStringLiteral("a request URI of %1 bytes cannot be framed").arg(uri.size()));
    QByteArray b;
    b.reserve(4 + 1 + uri.size() + 1 + payload.size());
    b += head(Type::Confirmable, method);
    b += uint16BE(messageId);
    b += static_cast<char>((kUriPath << 4) | uri.size());
    b += uri;
    b += kPayloadMarker;
    b += payload;
    return b;
}

std::optional<Message> parse(const QByteArray& b, QString* error)
{
    if (b.size() < 4) {
        fail(error, QStringLiteral("%1 bytes are no CoAP message").arg(b.size()));
        return std::nullopt;
    }
    const quint8 first = byteAt(b, 0);
    if ((first >> 6) != kVersion) {
        fail(error, QStringLiteral("CoAP version %1").arg(first >> 6));
        return std::nullopt;
    }
    Message m;
    m.type = static_cast<Type>((first >> 4) & 0x03);
    const int tokenLength = first & 0x0F;
    if (tokenLength > kMaxToken) {
        fail(error, QStringLiteral("token length %1").arg(tokenLength));
        return std::nullopt;
    }
    m.code = static_cast<Code>(byteAt(b, 1));
    m.messageId = static_cast<quint16>((byteAt(b, 2) << 8) | byteAt(b, 3));
    int pos = 4;
    if (pos + tokenLength > b.size()) {
        fail(error, QStringLiteral("token runs past the end"));
        return std::nullopt;
    }
    m.token = b.mid(pos, tokenLength);
    pos += tokenLength;

    quint32 number = 0;
    while (pos < b.size()) {
        const quint8 optionByte = byteAt(b, pos++);
        if (optionByte == 0xFF) {
            m.payloadMarker = true;
            m.payload = b.mid(pos);
            return m;
        }
        quint32 delta = 0;
        quint32 length = 0;
        if (!extended(b, pos, optionByte >> 4, delta, "delta", error) ||
            !extended(b, pos, optionByte & 0x0F, length, "length", error))
            return std::nullopt;
        number += delta;
        if (number > 0xFFFF) {
            fail(error, QStringLiteral("option number %1 out of range").arg(number));
            return std::nullopt;
        }
        if (quint32(b.size() - pos) < length) {
            fail(error, QStringLiteral("option %1 value runs past the end").arg(number));
            return std::nullopt;
        }
        m.options.append(Option{static_cast<quint16>(number), b.mid(pos, int(length))});
        pos += int(length);
    }
    return m;
}

} // namespace varnel::coap

#include "link/Frame.h"

#include <QTextCodec>

#include "common/Hex.h"

namespace varnel::frame {

quint16 readUint16BE(const QByteArray& b, int offset)
{
    return static_cast<quint16>((byteAt(b, offset) << 8) | byteAt(b, offset + 1));
}

QByteArray replyTail(const QByteArray& messageId, const QByteArray& payload)
{
    return messageId + kPayloadMarker + payload.left(4);
}

QByteArray reply(const QByteArray& head, const QByteArray& tail, const QByteArray& config)
{
    return head + tail + config;
}

bool hasTelemetryHead(const QByteArray& b)
{
    return b.size() >= 7 && b.at(0) == kConfirmable && b.at(1) == kPost && b.at(4) == kUriPath2 && b.at(5) == 'o' &&
           b.at(6) == '2';
}

bool hasPutHead(const QByteArray& b)
{
    return b.size() >= 2 && b.at(0) == kConfirmable && b.at(1) == kPut;
}

bool isVersionFrame(const QByteArray& b)
{
    return b.size() == kVersionFrameLength && b.startsWith("D2");
}

bool isAcknowledgement(const QByteArray& b)
{
    return b.size() >= kAcknowledgementMinLength && b.startsWith(CREATED);
}

bool isRequest(const QByteArray& b)
{
    return b.size() >= kRequestMinLength && b.at(0) == kConfirmable;
}

QString decodeUtf8(const QByteArray& bytes, bool* ok)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    *ok = state.invalidChars == 0 && state.remainingChars == 0;
    return text;
}

Request parseRequest(const QByteArray& frame)
{
    if (frame.size() < 5)
        throw FrameError(QStringLiteral("request too short: %1").arg(toHex(frame)));
    Request r;
    r.code = frame.at(1);
    r.messageId = frame.mid(2, 2);
    int uriLength;
    if (frame.at(4) == kUriPath2)
        uriLength = 2;
    else if (frame.at(4) == kUriPath3)
        uriLength = 3;
    else
        throw FrameError(QStringLiteral("request without a usable URI (option byte %1): %2")
                             .arg(toHex(frame.mid(4, 1)), toHex(frame)));
    bool ok = false;
    r.uri = decodeUtf8(frame.mid(5, uriLength), &ok);
    if (!ok)
        throw FrameError(QStringLiteral("request URI is not valid UTF-8: %1").arg(toHex(frame)));
    // The byte between URI and payload (the marker) is not examined.
    r.payload = frame.mid(5 + uriLength + 1);
    return r;
}

QString handlerName(char code, const QString& uri)
{
    switch (code) {
    case kPost:
        return QStringLiteral("post_") + uri;
    case kGet:
        return QStringLiteral("get_") + uri;
    case kPut:
        return QStringLiteral("put_") + uri;
    default:
        return QString();
    }
}

QByteArray forwardedTelemetry(const QByteArray& stamped, const QString& machex)
{
    if (stamped.size() != kStampedTelemetryLength)
        throw FrameError(QStringLiteral("telemetry frame of %1 bytes cannot be forwarded: %2")
                             .arg(stamped.size())
                             .arg(toHex(stamped)));
    const QByteArray mac = machex.toLatin1();
    bool ascii = machex.size() == kMachexLength;
    for (QChar c : machex)
        ascii = ascii && c.unicode() > 0x20 && c.unicode() < 0x7F;
    if (!ascii)
        throw FrameError(QStringLiteral("DEFAULT machex is not 12 ASCII characters: \"%1\"").arg(machex));
    // The instrument's message id; 40 payload bytes and the 4-byte receive time.
    return coap::request(coap::Code::Post, readUint16BE(stamped, 2), QByteArrayLiteral("05"), stamped.mid(8, 44) + mac);
}

QByteArray putRequest(quint16 messageId, const QByteArray& uri2, const QByteArray& payload)
{
    return coap::request(coap::Code::Put, messageId, uri2, payload);
}

} // namespace varnel::frame

#pragma once
// The frames of the serial link: compact CoAP messages (RFC 7252 header, one
// Uri-Path option, payload marker, big-endian payload). Requests are
// confirmable without token; replies are acknowledgements without option.
// The layouts themselves are built in common/CoapMessage; this is how the
// link recognises, splits and answers them.
#include <QByteArray>
#include <QString>

#include "common/CoapMessage.h"
#include "common/VarnelError.h"

namespace varnel {

class FrameError : public VarnelError {
public:
    using VarnelError::VarnelError;
};

namespace frame {

constexpr char kConfirmable = 0x40; // version 1, CON, no token
constexpr char kGet = static_cast<char>(coap::Code::Get);
constexpr char kPost = static_cast<char>(coap::Code::Post);
constexpr char kPut = static_cast<char>(coap::Code::Put);
constexpr char kUriPath2 = static_cast<char>((coap::kUriPath << 4) | 2); // Uri-Path, 2-byte value
constexpr char kUriPath3 = static_cast<char>((coap::kUriPath << 4) | 3); // Uri-Path, 3-byte value
constexpr char kPayloadMarker = coap::kPayloadMarker;

constexpr int kTelemetryLength = 48;        // POST "o2" as the instrument sends it
constexpr int kStampedTelemetryLength = 52; // with the gateway's receive time
constexpr int kMachexLength = 12;
constexpr int kVersionFrameLength = 20;
constexpr int kAcknowledgementMinLength = 6;
constexpr int kRequestMinLength = 11; // a request needs more than 10 bytes

// Reply heads: type byte and code byte.
inline const QByteArray NOT_ACCEPTABLE = coap::head(coap::Type::Acknowledgement, coap::Code::NotAcceptable);
inline const QByteArray CREATED = coap::head(coap::Type::Acknowledgement, coap::Code::Created);
inline const QByteArray CHANGED = coap::head(coap::Type::Acknowledgement, coap::Code::Changed);
inline const QByteArray CONTENT = coap::head(coap::Type::Acknowledgement, coap::Code::Content);

inline quint8 byteAt(const QByteArray& b, int i)
{
    return static_cast<quint8>(b.at(i));
}

quint16 readUint16BE(const QByteArray& b, int offset);

// Message id, 0xFF, and the first 4 payload bytes (the instrument number;
// fewer when the payload is shorter).
QByteArray replyTail(const QByteArray& messageId, const QByteArray& payload);
// head + tail, then the configuration bytes (for CONTENT only).
QByteArray reply(const QByteArray& head, const QByteArray& tail, const QByteArray& config = {});

// Bytes 0-1 are 0x40 0x02 and 4-6 are 0xB2 'o' '2' (byte 7 not examined).
bool hasTelemetryHead(const QByteArray& b);
// A confirmable PUT begins 0x40 0x03.
bool hasPutHead(const QByteArray& b);
bool isVersionFrame(const QByteArray& b);
bool isAcknowledgement(const QByteArray& b);
bool isRequest(const QByteArray& b);

// A request split into its parts. Throws FrameError when the option byte is
// neither 0xB2 nor 0xB3 or the URI is not valid UTF-8.
struct Request {
    char code = 0;
    QByteArray messageId; // bytes 2-3 as received
    QString uri;
    QByteArray payload;
};
Request parseRequest(const QByteArray& frame);

// "post_"/"get_"/"put_" + URI; a null string for any other code.
QString handlerName(char code, const QString& uri);

// The 64-byte frame the cloud receives for a stamped 52-byte telemetry frame.
// Throws FrameError for another length or a machex that is not 12 ASCII characters.
QByteArray forwardedTelemetry(const QByteArray& stamped, const QString& machex);

// A confirmable PUT from the gateway: 0x40 0x03, id, 0xB2, uri, 0xFF, payload.
QByteArray putRequest(quint16 messageId, const QByteArray& uri2, const QByteArray& payload);

// Strict UTF-8 decoding; *ok is false on any invalid sequence.
QString decodeUtf8(const QByteArray& bytes, bool* ok);

} // namespace frame
} // namespace varnel

#pragma once
// CoAP messages (RFC 7252 section 3) as the station writes and reads them.
//
// Every frame the station builds, on the serial link and to the cloud, goes
// through the builders here: a confirmable request without token, one
// Uri-Path option, the payload marker and the payload; the marker is written
// even before an empty payload, as the instruments and the cloud expect.
//
// Replies from the cloud come from any CoAP stack, so they are read as whole
// messages: token, options with extended deltas and lengths (whose values may
// hold 0xFF), then the payload after the marker.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

namespace varnel::coap {

enum class Type : quint8 { Confirmable = 0, NonConfirmable = 1, Acknowledgement = 2, Reset = 3 };

// Request methods and the response codes the station uses or meets; any
// other code byte is kept as it came.
enum class Code : quint8 {
    Empty = 0x00,
    Get = 0x01,
    Post = 0x02,
    Put = 0x03,
    Created = 0x41,       // 2.01
    Changed = 0x44,       // 2.04
    Content = 0x45,       // 2.05
    NotAcceptable = 0x86, // 4.06
};

constexpr quint16 kUriPath = 11;
constexpr char kPayloadMarker = static_cast<char>(0xFF);
constexpr int kMaxShortUri = 12; // a Uri-Path whose length fits the option byte

// "2.05" and the like.
QString codeText(Code code);

// Type/token-length byte and code byte: version 1, no token.
QByteArray head(Type type, Code code);
QByteArray uint16BE(quint16 value);
QByteArray uint32BE(quint32 value);

// A confirmable request without token: header, one Uri-Path option (1 to 12
// bytes), the payload marker, the payload. Throws VarnelError for a URI of
// another length.
QByteArray request(Code method, quint16 messageId, const QByteArray& uri, const QByteArray& payload = {});

struct Option {
    quint16 number = 0;
    QByteArray value;
};

struct Message {
    Type type = Type::Confirmable;
    Code code = Code::Empty;
    quint16 messageId = 0;
    QByteArray token;
    QVector<Option> options; // in the order received (ascending numbers)
    bool payloadMarker = false;
    QByteArray payload;

    bool isAcknowledgementOf(Code c) const { return type == Type::Acknowledgement && code == c; }
};

// Reads one whole message. Nothing, with `error` set, for a message that is
// not well formed: another version, a token longer than 8 bytes, an option
// or token running past the end, the reserved nibble 15 in an option header.
// A marker followed by nothing is read as an empty payload (the serial
// link's own frames carry one).
std::optional<Message> parse(const QByteArray& bytes, QString* error = nullptr);

} // namespace varnel::coap

#pragma once
// What the test cloud answers, per request kind.
//
// One rule per line, "#" starts a comment:
//   <uri> [spoof] [after <ms>] <action> [argument]
//                                          CoAP requests, by Uri-Path ("05", "06", "i0", "00", "p4", ... or "*")
//   http <path> <action> [argument]        HTTPS requests, by path
// CoAP actions: silence | changed | created | not-acceptable | content (2.05, no payload)
//   | content-pid <12 characters> | content-list <literal text> | content-hex <hex payload> | raw <hex reply>
// "spoof" sends that reply from another UDP port of the server; "after <ms>"
// sends it that many milliseconds late (a slow or distant cloud). Several rules
// for one URI are all sent, in order. Rules for a URI replace the "*" rules.
// HTTP actions: serve (the default) | silence | raw <reply body text>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace cloudsim {

struct CoapRule {
    enum class Kind { Silence, Reply };
    Kind kind = Kind::Silence;
    bool spoof = false;
    int delayMs = 0;
    // Reply head (type and code), then either the payload (with marker) or raw bytes.
    QByteArray head;         // 2 bytes; empty for raw
    bool hasPayload = false; // a 0xFF marker and `payload` follow the message id
    QByteArray payload;
    QByteArray raw; // whole reply, when head is empty
};

struct HttpRule {
    enum class Kind { Serve, Silence, Raw };
    Kind kind = Kind::Serve;
    QByteArray body;
};

class ReplyScript {
public:
    // Parses the rules; returns false and sets `error` on a bad line.
    bool parse(const QString& text, QString* error);
    // Adds one rule line (command-line form "URI ACTION [ARG]" or "URI=ACTION [ARG]").
    bool addLine(const QString& line, QString* error);

    // The rules for a CoAP request with this URI; the "*" rules when it has none,
    // and a single 2.04 Changed when there are no rules at all.
    QList<CoapRule> coapRules(const QString& uri) const;
    HttpRule httpRule(const QString& path) const;

    // The reply bytes for a rule and the request's message id.
    static QByteArray replyBytes(const CoapRule& rule, const QByteArray& messageId);

private:
    QMap<QString, QList<CoapRule>> m_coap;
    QMap<QString, HttpRule> m_http;
};

// The Uri-Path of a request (one option right after the 4-byte header), or "".
QString requestUri(const QByteArray& datagram);

} // namespace cloudsim

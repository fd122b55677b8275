#pragma once
// Wire format of the simulated concentrator and instruments: the compact CoAP
// frames they exchange with the station, the telemetry payload, configuration
// items carried in a 2.05 acknowledgement and the parameter reports that
// answer them. Pure functions, no I/O.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

namespace varnel::sim {

constexpr quint8 kTypeConfirmable = 0x40;
constexpr quint8 kTypeAck = 0x60;
constexpr quint8 kCodeGet = 0x01;
constexpr quint8 kCodePost = 0x02;
constexpr quint8 kCodePut = 0x03;
constexpr quint8 kCodeCreated = 0x41;
constexpr quint8 kCodeChanged = 0x44;
constexpr quint8 kCodeContent = 0x45;
constexpr quint8 kCodeNotAcceptable = 0x86;

constexpr int kTelemetryFrameSize = 48;
constexpr int kVersionFrameSize = 20;
// An acknowledgement without configuration: head, message id, marker, instrument number.
constexpr int kPlainReplySize = 9;
constexpr qint16 kMissing = -32768;

// One decoded frame. Requests carry a URI; replies carry none.
struct Frame {
    quint8 type = 0;
    quint8 code = 0;
    quint16 mid = 0;
    QString uri;        // requests only
    QByteArray payload; // bytes after the payload marker
    bool isRequest() const { return type == kTypeConfirmable; }
    bool isReply() const { return type == kTypeAck; }
};

// Parses one frame as the station writes it: a request with one Uri-Path
// option (0xB2/0xB3) or a reply without option. Returns nothing for bytes that
// are not such a frame.
std::optional<Frame> parseFrame(const QByteArray& bytes);

// Request frame: header, Uri-Path option, 0xFF and the payload.
QByteArray requestFrame(quint8 code, quint16 mid, const QString& uri, const QByteArray& payload);

// Acknowledgement of a concentrator command: 60 41 mid FF result.
QByteArray commandAck(quint16 mid, quint8 result);

// Readings of one telemetry report, in the units of the wire.
struct Telemetry {
    quint32 number = 0;
    quint8 levelSensorType = 0;
    qint16 levelRaw = 0;       // raw level sensor reading
    qint16 percentRaw = 0;     // tenths of a percent
    qint16 pressureRaw = 0;    // thousandths of a MPa
    qint16 temperatureRaw = 0; // tenths of a degree Celsius
    qint8 accX = 0, accY = 0, accZ = 0;
    quint16 cnt = 0;
    double lng = 0, lat = 0;
    float speed = 0;
    quint8 signal = 0;
};

// The 48-byte "o2" frame, and its inverse (used by tests and the log).
QByteArray telemetryFrame(quint16 mid, const Telemetry& t);
std::optional<Telemetry> parseTelemetryPayload(const QByteArray& payload40);

// Layout of a parameter's value on the wire, as the instrument reports it.
enum class ValueKind {
    None, // not a reportable parameter
    U8,
    U16,
    U32,
    F32,
    U8x2,   // l6
    I16x2,  // t4
    U16x3,  // p2, p10
    U16x4,  // t2
    F32x2,  // p4, p13
    F32x3,  // c1
    F32x5,  // d3
    Text27, // k1: fixed 27 bytes
    Text,   // i1, s4: rest of the payload
};
ValueKind reportKind(const QString& uri);
int valueCount(ValueKind kind); // numbers in the value (0 for text)

// A parameter value: numbers, or a text for text parameters.
struct ParamValue {
    QVector<double> numbers;
    QString text;
    bool isText = false;
    // Readable form: numbers joined by "," or the text.
    QString display() const;
    bool operator==(const ParamValue& o) const { return isText == o.isText && numbers == o.numbers && text == o.text; }
};

// Parses a display form ("0.10,1.60", "3600", "abc") for the given URI; used
// by the configuration file. Nothing when it does not fit the URI's layout.
std::optional<ParamValue> parseParamText(const QString& uri, const QString& text);

// One configuration item carried by a 2.05 acknowledgement after the
// instrument number: a 4-byte URI field and the value bytes.
struct ConfigItem {
    QString uri;
    ParamValue value;
    bool restart = false; // URI "01"
};
struct ConfigDecode {
    std::optional<ConfigItem> item;
    QString error; // why it could not be decoded
};
ConfigDecode decodeConfig(const QByteArray& bytes);

// The payload of the report that answers a parameter: the instrument number
// followed by the value laid out as reportKind(uri) says. Values outside a
// field's range are clamped.
QByteArray parameterPayload(quint32 number, const QString& uri, const ParamValue& value);

// The whole report frame: POST for "i0", PUT for every other URI.
QByteArray parameterReport(quint16 mid, quint32 number, const QString& uri, const ParamValue& value);

// Lowercase hex with blanks, for the log.
QString hexText(const QByteArray& bytes);

} // namespace varnel::sim

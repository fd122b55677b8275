#pragma once
// Frames and payloads as the instruments and the concentrator send them, for
// every test that talks to the link or feeds the processing side: big-endian
// fields, the 40-byte telemetry payload, requests and replies.
#include <QByteArray>
#include <QtGlobal>

namespace varnel::test {

QByteArray hex(const char* text);

QByteArray u8(quint8 v);
QByteArray u16(quint16 v);
QByteArray i16(qint16 v);
QByteArray u32(quint32 v);
QByteArray f32(float v);
QByteArray f64(double v);
template <typename... T>
QByteArray f32s(T... v)
{
    return (f32(static_cast<float>(v)) + ...);
}

// The readings of one telemetry report; the defaults are any plausible report.
struct Telemetry {
    quint32 number = 1234567;
    quint8 sensorType = 0;
    qint16 level = 123;
    qint16 fill = 505;         // tenths of a percent
    qint16 pressure = 1234;    // thousandths of a MPa
    qint16 temperature = -205; // tenths of a degree
    qint8 ax = 1, ay = 2, az = 3;
    quint16 cnt = 7;
    double lng = 118.5;
    double lat = 120.0;
    float speed = 1.5f;
    quint8 signal = 200;
};

// The 40 payload bytes of an "o2" report: number, an unread byte, the readings.
QByteArray telemetryPayload(const Telemetry& t);

// A confirmable request: 0x40, code, message id, Uri-Path with a 2- or
// 3-character URI (0xB2 / 0xB3), 0xFF, payload.
QByteArray request(char code, quint16 mid, const QByteArray& uri, const QByteArray& payload);
// The 48-byte "o2" report.
QByteArray telemetryFrame(quint16 mid, const Telemetry& t);

// A reply to an instrument: the two-byte head ("6044", "6045", ...), the
// message id, 0xFF, the first 4 payload bytes, then `config`.
QByteArray reply(const char* head, quint16 mid, const QByteArray& payload, const QByteArray& config = {});

} // namespace varnel::test

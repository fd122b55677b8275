#include "support/FrameBuilder.h"

#include <cstring>

namespace varnel::test {

namespace {
QByteArray bigEndian(quint64 v, int width)
{
    QByteArray b;
    for (int i = width - 1; i >= 0; --i)
        b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return b;
}
} // namespace

// clang-format off
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }
QByteArray u8(quint8 v) { return bigEndian(v, 1); }
QByteArray u16(quint16 v) { return bigEndian(v, 2); }
QByteArray i16(qint16 v) { return bigEndian(static_cast<quint16>(v), 2); }
QByteArray u32(quint32 v) { return bigEndian(v, 4); }
// clang-format on

QByteArray f32(float v)
{
    quint32 bits = 0;
    std::memcpy(&bits, &v, 4);
    return bigEndian(bits, 4);
}

QByteArray f64(double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, 8);
    return bigEndian(bits, 8);
}

QByteArray telemetryPayload(const Telemetry& t)
{
    QByteArray p = u32(t.number);
    p += '\0'; // not read
    p += u8(t.sensorType);
    p += i16(t.level) + i16(t.fill) + i16(t.pressure) + i16(t.temperature);
    p += u8(static_cast<quint8>(t.ax)) + u8(static_cast<quint8>(t.ay)) + u8(static_cast<quint8>(t.az));
    p += u16(t.cnt);
    p += f64(t.lng) + f64(t.lat) + f32(t.speed);
    p += u8(t.signal);
    return p;
}

QByteArray request(char code, quint16 mid, const QByteArray& uri, const QByteArray& payload)
{
    QByteArray f;
    f += '\x40';
    f += code;
    f += u16(mid);
    f += uri.size() == 3 ? '\xb3' : '\xb2';
    f += uri;
    f += '\xff';
    f += payload;
    return f;
}

QByteArray telemetryFrame(quint16 mid, const Telemetry& t)
{
    return request('\x02', mid, "o2", telemetryPayload(t));
}

QByteArray reply(const char* head, quint16 mid, const QByteArray& payload, const QByteArray& config)
{
    return hex(head) + u16(mid) + '\xff' + payload.left(4) + config;
}

} // namespace varnel::test

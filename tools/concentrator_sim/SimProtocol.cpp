#include "SimProtocol.h"

#include <QSet>
#include <QStringList>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace varnel::sim {

namespace {

void putU16(QByteArray& out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void putU32(QByteArray& out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
}

void putF32(QByteArray& out, float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, bits);
}

void putF64(QByteArray& out, double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((bits >> shift) & 0xFF));
}

quint16 getU16(const QByteArray& b, int at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

quint32 getU32(const QByteArray& b, int at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
           quint32(quint8(b[at + 3]));
}

float getF32(const QByteArray& b, int at)
{
    const quint32 bits = getU32(b, at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double getF64(const QByteArray& b, int at)
{
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | quint8(b[at + i]);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

qint64 clampInt(double v, qint64 lo, qint64 hi)
{
    if (!std::isfinite(v))
        return lo;
    const double r = std::round(v);
    if (r < double(lo))
        return lo;
    if (r > double(hi))
        return hi;
    return qint64(r);
}

// Integer value kinds carry whole numbers only; the rest accept fractions.
bool isIntegerKind(ValueKind k)
{
    switch (k) {
    case ValueKind::U8:
    case ValueKind::U16:
    case ValueKind::U32:
    case ValueKind::U8x2:
    case ValueKind::I16x2:
    case ValueKind::U16x3:
    case ValueKind::U16x4:
        return true;
    default:
        return false;
    }
}

// Text of a number as it came off the wire: whole numbers bare, single-precision
// values at the precision they carry ("1.6", not "1.60000002384").
QString numberDisplay(double v)
{
    if (std::floor(v) == v && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 7);
}

} // namespace

std::optional<Frame> parseFrame(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    Frame f;
    f.type = quint8(bytes[0]);
    f.code = quint8(bytes[1]);
    f.mid = getU16(bytes, 2);
    if (f.type == kTypeAck) {
        if (bytes.size() == 4)
            return f;
        if (quint8(bytes[4]) != 0xFF)
            return std::nullopt;
        f.payload = bytes.mid(5);
        return f;
    }
    if (f.type != kTypeConfirmable || bytes.size() < 5)
        return std::nullopt;
    const quint8 opt = quint8(bytes[4]);
    int uriLen = 0;
    if (opt == 0xB2)
        uriLen = 2;
    else if (opt == 0xB3)
        uriLen = 3;
    else
        return std::nullopt;
    if (bytes.size() < 5 + uriLen + 1 || quint8(bytes[5 + uriLen]) != 0xFF)
        return std::nullopt;
    f.uri = QString::fromLatin1(bytes.mid(5, uriLen));
    f.payload = bytes.mid(6 + uriLen);
    return f;
}

QByteArray requestFrame(quint8 code, quint16 mid, const QString& uri, const QByteArray& payload)
{
    const QByteArray u = uri.toLatin1();
    QByteArray out;
    out.append(char(kTypeConfirmable));
    out.append(char(code));
    putU16(out, mid);
    out.append(char(0xB0 | (u.size() & 0x0F)));
    out.append(u);
    out.append(char(0xFF));
    out.append(payload);
    return out;
}

QByteArray commandAck(quint16 mid, quint8 result)
{
    QByteArray out;
    out.append(char(kTypeAck));
    out.append(char(kCodeCreated));
    putU16(out, mid);
    out.append(char(0xFF));
    out.append(char(result));
    return out;
}

QByteArray telemetryFrame(quint16 mid, const Telemetry& t)
{
    QByteArray p;
    putU32(p, t.number);
    p.append(char(0x01)); // not read by the station; the unit's firmware tag
    p.append(char(t.levelSensorType));
    putU16(p, quint16(t.levelRaw));
    putU16(p, quint16(t.percentRaw));
    putU16(p, quint16(t.pressureRaw));
    putU16(p, quint16(t.temperatureRaw));
    p.append(char(t.accX));
    p.append(char(t.accY));
    p.append(char(t.accZ));
    putU16(p, t.cnt);
    putF64(p, t.lng);
    putF64(p, t.lat);
    putF32(p, t.speed);
    p.append(char(t.signal));
    Q_ASSERT(p.size() == 40);
    return requestFrame(kCodePost, mid, QStringLiteral("o2"), p);
}

std::optional<Telemetry> parseTelemetryPayload(const QByteArray& p)
{
    if (p.size() < 40)
        return std::nullopt;
    Telemetry t;
    t.number = getU32(p, 0);
    t.levelSensorType = quint8(p[5]);
    t.levelRaw = qint16(getU16(p, 6));
    t.percentRaw = qint16(getU16(p, 8));
    t.pressureRaw = qint16(getU16(p, 10));
    t.temperatureRaw = qint16(getU16(p, 12));
    t.accX = qint8(p[14]);
    t.accY = qint8(p[15]);
    t.accZ = qint8(p[16]);
    t.cnt = getU16(p, 17);
    t.lng = getF64(p, 19);
    t.lat = getF64(p, 27);
    t.speed = getF32(p, 35);
    t.signal = quint8(p[39]);
    return t;
}

ValueKind reportKind(const QString& uri)
{
    static const QSet<QString> u8 = {"a0", "a1", "l2", "l5", "l7", "l8", "m0", "p5", "p8", "s1",
                                     "s9", "t1", "v0", "w4", "w7", "w8", "g1", "g4", "i0"};
    static const QSet<QString> u16 = {"k0", "s0", "s5", "s6"};
    static const QSet<QString> u32 = {"v1", "v2", "s8"};
    static const QSet<QString> f32 = {"d2", "m1", "m2", "p3", "p6", "p11", "p12"};
    // clang-format off
    if (u8.contains(uri)) return ValueKind::U8;
    if (u16.contains(uri)) return ValueKind::U16;
    if (u32.contains(uri)) return ValueKind::U32;
    if (f32.contains(uri)) return ValueKind::F32;
    if (uri == "l6") return ValueKind::U8x2;
    if (uri == "t4") return ValueKind::I16x2;
    if (uri == "p2" || uri == "p10") return ValueKind::U16x3;
    if (uri == "t2") return ValueKind::U16x4;
    if (uri == "p4" || uri == "p13") return ValueKind::F32x2;
    if (uri == "c1") return ValueKind::F32x3;
    if (uri == "d3") return ValueKind::F32x5;
    if (uri == "k1") return ValueKind::Text27;
    if (uri == "i1" || uri == "s4") return ValueKind::Text;
    return ValueKind::None;
}

int valueCount(ValueKind kind)
{
    switch (kind) {
    case ValueKind::U8: case ValueKind::U16: case ValueKind::U32: case ValueKind::F32: return 1;
    case ValueKind::U8x2: case ValueKind::I16x2: case ValueKind::F32x2: return 2;
    case ValueKind::U16x3: case ValueKind::F32x3: return 3;
    case ValueKind::U16x4: return 4;
    case ValueKind::F32x5: return 5;
    default: return 0;
        // clang-format on
    }
}

QString ParamValue::display() const
{
    if (isText)
        return text;
    QStringList parts;
    for (double v : numbers)
        parts << numberDisplay(v);
    return parts.join(QLatin1Char(','));
}

std::optional<ParamValue> parseParamText(const QString& uri, const QString& text)
{
    const ValueKind kind = reportKind(uri);
    ParamValue v;
    if (kind == ValueKind::None)
        return std::nullopt;
    if (kind == ValueKind::Text || kind == ValueKind::Text27) {
        v.isText = true;
        v.text = text;
        return v;
    }
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != valueCount(kind))
        return std::nullopt;
    for (const QString& part : parts) {
        bool ok = false;
        const double d = part.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return std::nullopt;
        if (isIntegerKind(kind) && std::floor(d) != d)
            return std::nullopt;
        v.numbers << d;
    }
    return v;
}

ConfigDecode decodeConfig(const QByteArray& bytes)
{
    ConfigDecode out;
    if (bytes.size() < 4) {
        out.error = QStringLiteral("configuration shorter than its 4-byte URI field");
        return out;
    }
    QByteArray uriBytes = bytes.left(4);
    const int zero = uriBytes.indexOf('\0');
    if (zero >= 0) {
        // Everything after the URI must be padding.
        for (int i = zero; i < 4; ++i) {
            if (uriBytes[i] != '\0') {
                out.error = QStringLiteral("URI field %1 is not zero-padded").arg(hexText(uriBytes));
                return out;
            }
        }
        uriBytes.truncate(zero);
    }
    if (uriBytes.size() < 2) {
        out.error = QStringLiteral("URI field %1 names no URI").arg(hexText(bytes.left(4)));
        return out;
    }
    for (char c : uriBytes) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            out.error = QStringLiteral("URI field %1 is not printable").arg(hexText(bytes.left(4)));
            return out;
        }
    }
    ConfigItem item;
    item.uri = QString::fromLatin1(uriBytes);
    const QByteArray value = bytes.mid(4);

    if (item.uri == QLatin1String("01")) {
        item.restart = true;
        out.item = item;
        return out;
    }

    auto readNumbers = [&](int width, int count, bool isFloat, bool isSigned) -> bool {
        if (value.size() != width * count)
            return false;
        for (int i = 0; i < count; ++i) {
            const int at = i * width;
            double d = 0;
            if (isFloat)
                d = double(getF32(value, at));
            else if (width == 1)
                d = quint8(value[at]);
            else if (width == 2)
                d = isSigned ? double(qint16(getU16(value, at))) : double(getU16(value, at));
            else
                d = double(getU32(value, at));
            item.value.numbers << d;
        }
        return true;
    };

    bool ok = true;
    const QString& u = item.uri;
    if (u == "i0" || u == "i1" || u == "k1") {
        // Texts as they come (i0 is reported as a number but written as a text).
        item.value.isText = true;
        item.value.text = QString::fromUtf8(value);
    } else {
        // A value is read in the layout in which this instrument keeps (and
        // reports) the parameter, as a real one does: a value sent in another
        // width does not fit and is refused.
        const ValueKind kind = reportKind(u);
        switch (kind) {
        // clang-format off
        case ValueKind::U8: ok = readNumbers(1, 1, false, false); break;
        case ValueKind::U16: ok = readNumbers(2, 1, false, false); break;
        case ValueKind::U32: ok = readNumbers(4, 1, false, false); break;
        case ValueKind::F32: ok = readNumbers(4, 1, true, false); break;
        case ValueKind::U8x2: ok = readNumbers(1, 2, false, false); break;
        case ValueKind::I16x2: ok = readNumbers(2, 2, false, true); break;
        // clang-format on
        case ValueKind::U16x3:
        case ValueKind::U16x4:
            ok = readNumbers(2, valueCount(kind), false, false);
            break;
        case ValueKind::F32x2:
        case ValueKind::F32x3:
        case ValueKind::F32x5:
            ok = readNumbers(4, valueCount(kind), true, false);
            break;
        default: {
            if (value.isEmpty()) {
                out.error = QStringLiteral("configuration %1 carries no value").arg(u);
                return out;
            }
            // Not a numeric parameter of this instrument (or s4): taken by
            // width, then left alone by the instrument (Instrument::apply).
            const int n = value.size();
            ok = (n == 1 || n == 2 || n == 4) && readNumbers(n, 1, false, false);
            break;
        }
        }
    }
    if (!ok) {
        out.error =
            QStringLiteral("configuration %1 has %2 value bytes, which do not fit its layout").arg(u).arg(value.size());
        return out;
    }
    out.item = item;
    return out;
}

QByteArray parameterPayload(quint32 number, const QString& uri, const ParamValue& value)
{
    QByteArray p;
    putU32(p, number);
    const ValueKind kind = reportKind(uri);
    auto num = [&](int i) { return i < value.numbers.size() ? value.numbers[i] : 0.0; };
    switch (kind) {
    case ValueKind::None:
        break;
    case ValueKind::U8:
        p.append(char(clampInt(num(0), 0, 255)));
        break;
    case ValueKind::U16:
        putU16(p, quint16(clampInt(num(0), 0, 65535)));
        break;
    case ValueKind::U32:
        putU32(p, quint32(clampInt(num(0), 0, 4294967295LL)));
        break;
    case ValueKind::F32:
        putF32(p, float(num(0)));
        break;
    case ValueKind::U8x2:
        for (int i = 0; i < 2; ++i)
            p.append(char(clampInt(num(i), 0, 255)));
        break;
    case ValueKind::I16x2:
        for (int i = 0; i < 2; ++i)
            putU16(p, quint16(qint16(clampInt(num(i), -32768, 32767))));
        break;
    case ValueKind::U16x3:
    case ValueKind::U16x4:
        for (int i = 0; i < valueCount(kind); ++i)
            putU16(p, quint16(clampInt(num(i), 0, 65535)));
        break;
    case ValueKind::F32x2:
    case ValueKind::F32x3:
    case ValueKind::F32x5:
        for (int i = 0; i < valueCount(kind); ++i)
            putF32(p, float(num(i)));
        break;
    case ValueKind::Text27: {
        // Fixed field: blanks pad it, so the reported text trims back to the value.
        QByteArray t = value.text.toUtf8().left(27);
        t.append(QByteArray(27 - t.size(), ' '));
        p.append(t);
        break;
    }
    case ValueKind::Text:
        p.append(value.text.toUtf8());
        break;
    }
    return p;
}

QByteArray parameterReport(quint16 mid, quint32 number, const QString& uri, const ParamValue& value)
{
    const quint8 code = uri == QLatin1String("i0") ? kCodePost : kCodePut;
    return requestFrame(code, mid, uri, parameterPayload(number, uri, value));
}

QString hexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace varnel::sim

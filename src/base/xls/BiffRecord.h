#pragma once
// BIFF8 record framing and little-endian field writing. A record is a 2-byte
// type, a 2-byte data length and at most 8,224 bytes of data.
#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace varnel::xls {

constexpr int kMaxRecordData = 8224;

namespace record {
constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kCodePage = 0x0042;
constexpr quint16 kWindow1 = 0x003D;
constexpr quint16 kFont = 0x0031;
constexpr quint16 kXf = 0x00E0;
constexpr quint16 kStyle = 0x0293;
constexpr quint16 kBoundSheet = 0x0085;
constexpr quint16 kSst = 0x00FC;
constexpr quint16 kContinue = 0x003C;
constexpr quint16 kExtSst = 0x00FF;
constexpr quint16 kIndex = 0x020B;
constexpr quint16 kDefColWidth = 0x0055;
constexpr quint16 kColInfo = 0x007D;
constexpr quint16 kDimensions = 0x0200;
constexpr quint16 kRow = 0x0208;
constexpr quint16 kLabelSst = 0x00FD;
constexpr quint16 kDbCell = 0x00D7;
constexpr quint16 kWindow2 = 0x023E;
} // namespace record

inline void putU8(QByteArray& out, quint8 v)
{
    out.append(static_cast<char>(v));
}

inline void putU16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

inline void putU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

inline void setU16(QByteArray& out, int at, quint16 v)
{
    qToLittleEndian(v, out.data() + at);
}

inline void setU32(QByteArray& out, int at, quint32 v)
{
    qToLittleEndian(v, out.data() + at);
}

// UTF-16LE code units [from, from + count) of `text`.
inline void putUtf16(QByteArray& out, const QString& text, int from, int count)
{
    const int at = out.size();
    out.resize(at + 2 * count);
    char* p = out.data() + at;
    const QChar* c = text.constData() + from;
    for (int i = 0; i < count; ++i, p += 2)
        qToLittleEndian(c[i].unicode(), p);
}

// Record header; the caller appends exactly `length` data bytes.
inline void beginRecord(QByteArray& out, quint16 type, quint16 length)
{
    putU16(out, type);
    putU16(out, length);
}

} // namespace varnel::xls

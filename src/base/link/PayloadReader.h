#pragma once
// Big-endian fields of an instrument payload, read at fixed offsets.
// Reading past the end throws VarnelError instead of touching other memory.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>

#include "common/ProductId.h"
#include "common/VarnelError.h"

namespace varnel {

class PayloadReader {
public:
    explicit PayloadReader(const QByteArray& payload) : m_bytes(payload) {}

    int size() const { return m_bytes.size(); }

    quint8 u8(int offset) const { return static_cast<quint8>(byteAt(offset, 1)); }
    qint8 i8(int offset) const { return static_cast<qint8>(u8(offset)); }
    quint16 u16(int offset) const { return static_cast<quint16>(bigEndian(offset, 2)); }
    qint16 i16(int offset) const { return static_cast<qint16>(u16(offset)); }
    quint32 u32(int offset) const { return static_cast<quint32>(bigEndian(offset, 4)); }

    // IEEE single precision, widened to double.
    double f32(int offset) const
    {
        const quint32 bits = u32(offset);
        float v = 0.0f;
        std::memcpy(&v, &bits, sizeof v);
        return static_cast<double>(v);
    }

    double f64(int offset) const
    {
        const quint64 bits = bigEndian(offset, 8);
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // The bytes from `offset` on (at most `length` of them; -1: all).
    QByteArray bytes(int offset, int length = -1) const
    {
        check(offset, 0);
        return m_bytes.mid(offset, length);
    }

private:
    void check(int offset, int width) const
    {
        if (offset < 0 || width < 0 || offset > m_bytes.size() - width)
            throw VarnelError(QStringLiteral("payload of %1 bytes has no %2-byte field at offset %3")
                                  .arg(m_bytes.size())
                                  .arg(width)
                                  .arg(offset));
    }
    quint8 byteAt(int offset, int width) const
    {
        check(offset, width);
        return static_cast<quint8>(m_bytes[offset]);
    }
    quint64 bigEndian(int offset, int width) const
    {
        check(offset, width);
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | static_cast<quint8>(m_bytes[offset + i]);
        return v;
    }

    const QByteArray& m_bytes;
};

} // namespace varnel

#include "processing/KeptReports.h"

#include <QDataStream>

namespace varnel {

namespace {

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;

// Each kind's fields in a fixed order, behind its index in the variant.
void write(QDataStream& s, const TelemetryReport& r)
{
    s << r.productId << qint32(r.levelSensorType) << bool(r.levelSensorValue) << r.levelSensorValue.value_or(0)
      << r.percent << r.pressure << r.temperature << r.accelerationXyz << qint32(r.cnt) << r.lng << r.lat << r.speed
      << qint32(r.signal) << qint64(r.time);
}
void read(QDataStream& s, TelemetryReport& r)
{
    qint32 type = 0, cnt = 0, signal = 0;
    bool hasLevel = false;
    double level = 0;
    qint64 time = 0;
    s >> r.productId >> type >> hasLevel >> level >> r.percent >> r.pressure >> r.temperature >> r.accelerationXyz >>
        cnt >> r.lng >> r.lat >> r.speed >> signal >> time;
    r.levelSensorType = type;
    r.levelSensorValue = hasLevel ? std::optional<double>(level) : std::nullopt;
    r.cnt = cnt;
    r.signal = signal;
    r.time = time;
}
void write(QDataStream& s, const ParameterValueReport& r)
{
    s << r.uri << r.productId << r.value;
}
void read(QDataStream& s, ParameterValueReport& r)
{
    s >> r.uri >> r.productId >> r.value;
}
void write(QDataStream& s, const TestReport& r)
{
    s << r.content << qint64(r.time);
}
void read(QDataStream& s, TestReport& r)
{
    qint64 time = 0;
    s >> r.content >> time;
    r.time = time;
}
void write(QDataStream& s, const IgnoredReport& r)
{
    s << r.uri << r.productId;
}
void read(QDataStream& s, IgnoredReport& r)
{
    s >> r.uri >> r.productId;
}

template <std::size_t I = 0>
InstrumentReport readKind(QDataStream& s, quint8 kind)
{
    if constexpr (I < std::variant_size_v<InstrumentReport>) {
        if (kind != I)
            return readKind<I + 1>(s, kind);
        std::variant_alternative_t<I, InstrumentReport> r;
        read(s, r);
        return r;
    } else {
        // Only what pack wrote is ever unpacked.
        Q_UNREACHABLE();
    }
}

} // namespace

QByteArray KeptReports::pack(const InstrumentReport& report)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(kStreamVersion);
    s << quint8(report.index());
    std::visit([&s](const auto& r) { write(s, r); }, report);
    out.squeeze();
    return out;
}

InstrumentReport KeptReports::unpack(const QByteArray& packed)
{
    QDataStream s(packed);
    s.setVersion(kStreamVersion);
    quint8 kind = 0;
    s >> kind;
    return readKind(s, kind);
}

std::size_t KeptReports::push(const Report& report)
{
    Packed p{pack(report.item), report.marks};
    m_bytes += cost(p);
    m_reports.push_back(std::move(p));
    std::size_t dropped = 0;
    while (m_bytes > m_budget && m_reports.size() > 1) {
        dropFront();
        ++dropped;
    }
    m_count.store(m_reports.size());
    return dropped;
}

KeptReports::Report KeptReports::front() const
{
    const Packed& p = m_reports.front();
    return {unpack(p.bytes), p.marks};
}

void KeptReports::setFrontMarks(const Marks& marks)
{
    m_reports.front().marks = marks;
}

void KeptReports::dropFront()
{
    m_bytes -= cost(m_reports.front());
    m_reports.pop_front();
}

void KeptReports::popFront()
{
    dropFront();
    m_count.store(m_reports.size());
}

} // namespace varnel

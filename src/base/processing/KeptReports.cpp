#include "processing/KeptReports.h"

#include <QDataStream>
#include <QHash>
#include <QStringList>

namespace varnel {

namespace {

// The keys of the data queue's records, written as their index (1 byte);
// any other key is written out (index 0).
const QStringList& knownKeys()
{
    static const QStringList keys{
        // telemetry
        QStringLiteral("uri"), QStringLiteral("product_id"), QStringLiteral("l_sensor_type"),
        QStringLiteral("l_sensor_val"), QStringLiteral("percent"), QStringLiteral("pressure"),
        QStringLiteral("temperature"), QStringLiteral("acceleration_xyz"), QStringLiteral("cnt"),
        QStringLiteral("lng"), QStringLiteral("lat"), QStringLiteral("speed"), QStringLiteral("signal"),
        QStringLiteral("time"),
        // parameter reports and test records
        QStringLiteral("val"), QStringLiteral("col_info"), QStringLiteral("content"),
    };
    return keys;
}

const QHash<QString, quint8>& keyIndex()
{
    static const QHash<QString, quint8> index = [] {
        QHash<QString, quint8> h;
        for (int i = 0; i < knownKeys().size(); ++i)
            h.insert(knownKeys().at(i), quint8(i + 1));
        return h;
    }();
    return index;
}

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;

} // namespace

QByteArray KeptReports::pack(const Record& item)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(kStreamVersion);
    s << quint32(item.size());
    for (auto it = item.constBegin(); it != item.constEnd(); ++it) {
        const quint8 key = keyIndex().value(it.key(), 0);
        s << key;
        if (key == 0)
            s << it.key();
        s << it.value();
    }
    out.squeeze();
    return out;
}

Record KeptReports::unpack(const QByteArray& packed)
{
    QDataStream s(packed);
    s.setVersion(kStreamVersion);
    quint32 count = 0;
    s >> count;
    Record item;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        quint8 key = 0;
        s >> key;
        QString name;
        if (key == 0)
            s >> name;
        else
            name = knownKeys().value(key - 1);
        QVariant value;
        s >> value;
        item.insert(name, value);
    }
    return item;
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

#include "xls/SharedStringTable.h"

#include "xls/BiffRecord.h"
#include "xls/CellText.h"

namespace varnel::xls {

namespace {

constexpr quint8 kUncompressed = 0x01; // fHighByte: two bytes per character
constexpr int kStringHeader = 3;       // cch (2) + flags (1)

// Strings per EXTSST bucket, as Excel chooses it.
int bucketSize(int uniqueCount)
{
    return qMax(8, uniqueCount / 128 + 1);
}

// Writes records of one type followed by CONTINUE records into a stream,
// opening the next record when the current one is full.
class ContinuedRecord {
public:
    ContinuedRecord(QByteArray& stream, quint16 firstType) : m_out(stream) { open(firstType); }
    ~ContinuedRecord() { close(); }
    ContinuedRecord(const ContinuedRecord&) = delete;
    ContinuedRecord& operator=(const ContinuedRecord&) = delete;

    int room() const { return kMaxRecordData - m_used; }
    int recordStart() const { return m_start; }
    void next()
    {
        close();
        open(record::kContinue);
    }
    void u8(quint8 v)
    {
        putU8(m_out, v);
        m_used += 1;
    }
    void u16(quint16 v)
    {
        putU16(m_out, v);
        m_used += 2;
    }
    void u32(quint32 v)
    {
        putU32(m_out, v);
        m_used += 4;
    }
    void utf16(const QString& text, int from, int count)
    {
        putUtf16(m_out, text, from, count);
        m_used += 2 * count;
    }

private:
    void open(quint16 type)
    {
        m_start = m_out.size();
        beginRecord(m_out, type, 0);
        m_used = 0;
    }
    void close() { setU16(m_out, m_start + 2, static_cast<quint16>(m_used)); }

    QByteArray& m_out;
    int m_start = 0;
    int m_used = 0;
};

} // namespace

quint32 SharedStringTable::add(const QString& text)
{
    ++m_references;
    const QString key = withoutLoneSurrogates(text);
    auto it = m_index.constFind(key);
    if (it != m_index.constEnd())
        return *it;
    const quint32 index = static_cast<quint32>(m_strings.size());
    m_index.insert(key, index);
    m_strings.append(key);
    return index;
}

void SharedStringTable::writeRecords(QByteArray& stream) const
{
    struct Bucket {
        quint32 position; // of the string in the stream
        quint16 inRecord; // from the start of its record, header included
    };
    const int perBucket = bucketSize(m_strings.size());
    QVector<Bucket> buckets;
    buckets.reserve(m_strings.size() / perBucket + 1);
    {
        ContinuedRecord sst(stream, record::kSst);
        sst.u32(m_references);
        sst.u32(static_cast<quint32>(m_strings.size()));
        for (int i = 0; i < m_strings.size(); ++i) {
            const QString& s = m_strings.at(i);
            const int units = s.size();
            // The header and the first character (both halves of a pair) stay together.
            const int first = units == 0 ? 0 : (units > 1 && s.at(0).isHighSurrogate() ? 2 : 1);
            if (sst.room() < kStringHeader + 2 * first)
                sst.next();
            if (i % perBucket == 0) {
                const int at = stream.size();
                buckets.append({static_cast<quint32>(at), static_cast<quint16>(at - sst.recordStart())});
            }
            sst.u16(static_cast<quint16>(units));
            sst.u8(kUncompressed);
            int done = 0;
            while (done < units) {
                int n = qMin(units - done, sst.room() / 2);
                if (n > 0 && n < units - done && s.at(done + n - 1).isHighSurrogate())
                    --n;
                if (n == 0) {
                    sst.next();
                    sst.u8(kUncompressed); // a continued string repeats its flags
                    continue;
                }
                sst.utf16(s, done, n);
                done += n;
            }
        }
    }
    beginRecord(stream, record::kExtSst, static_cast<quint16>(2 + 8 * buckets.size()));
    putU16(stream, static_cast<quint16>(perBucket));
    for (const Bucket& b : buckets) {
        putU32(stream, b.position);
        putU16(stream, b.inRecord);
        putU16(stream, 0);
    }
}

} // namespace varnel::xls

#pragma once
// The workbook's shared string table (SST): every distinct cell text once, in
// order of first use, referenced by index from the cells. Written as an SST
// record spilling into CONTINUE records, followed by its EXTSST index.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

namespace varnel::xls {

class SharedStringTable {
public:
    // Index of `text`, added on first use; every call counts one reference.
    // A lone surrogate in `text` is stored as U+FFFD, since readers decode
    // the characters as UTF-16 and would refuse it.
    quint32 add(const QString& text);

    int uniqueCount() const { return m_strings.size(); }
    // The text of `index` as stored (lone surrogates replaced).
    const QString& text(quint32 index) const { return m_strings.at(static_cast<int>(index)); }

    // Appends SST, its CONTINUE records and EXTSST to `stream`; the stream's
    // current size is the SST record's position, which EXTSST refers to.
    // Strings are written uncompressed (UTF-16). A string's header and its
    // first character always share a record; a string that does not fit is
    // continued in the next record after a repeated flags byte, never
    // between the two halves of a character or of a surrogate pair.
    void writeRecords(QByteArray& stream) const;

private:
    QHash<QString, quint32> m_index;
    QVector<QString> m_strings;
    quint32 m_references = 0;
};

} // namespace varnel::xls

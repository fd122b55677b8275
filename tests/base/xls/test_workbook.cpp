// The workbook writer, read back by libfreexl and xlrd, and its records
// checked against the format where lenient readers would not notice a fault.
#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <freexl.h>
#include <functional>
#include <gtest/gtest.h>

#include "common/VarnelError.h"
#include "support/XlsReadBack.h"
#include "xls/Workbook.h"

namespace varnel::test {
namespace {

using xls::Workbook;

constexpr quint16 kBof = 0x0809, kSst = 0x00FC, kContinue = 0x003C, kExtSst = 0x00FF, kBoundSheet = 0x0085,
                  kIndex = 0x020B, kDefColWidth = 0x0055, kDimensions = 0x0200, kRow = 0x0208, kLabelSst = 0x00FD,
                  kDbCell = 0x00D7;

quint16 u16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 u32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

struct Rec {
    quint16 type;
    int pos; // of the record header in the stream
    QByteArray data;
};

QVector<Rec> recordsOf(const QByteArray& stream)
{
    QVector<Rec> out;
    int at = 0;
    while (at + 4 <= stream.size()) {
        const quint16 type = u16(stream, at);
        const quint16 len = u16(stream, at + 2);
        out.append({type, at, stream.mid(at + 4, len)});
        at += 4 + len;
    }
    EXPECT_EQ(at, stream.size()) << "the stream ends inside a record";
    return out;
}

int recordAt(const QVector<Rec>& recs, int pos)
{
    for (int i = 0; i < recs.size(); ++i) {
        if (recs[i].pos == pos)
            return i;
    }
    return -1;
}

// A strict reading of the shared string table: every rule a writer must
// keep, as a list of violations, and where each string begins and splits.
struct SstReading {
    quint32 total = 0;
    quint32 unique = 0;
    QStringList strings;
    QVector<int> startPos;      // stream position of each string's header
    QVector<int> recordStart;   // position of the record holding that header
    QVector<bool> startsRecord; // header at the start of a CONTINUE record
    QVector<int> firstSplit;    // characters before the first split, -1 none
    QStringList violations;
};

SstReading readSst(const QByteArray& stream)
{
    SstReading out;
    const QVector<Rec> recs = recordsOf(stream);
    QVector<const Rec*> parts;
    for (int i = 0; i < recs.size(); ++i) {
        if (recs[i].type == kSst) {
            parts.append(&recs[i]);
            for (int j = i + 1; j < recs.size() && recs[j].type == kContinue; ++j)
                parts.append(&recs[j]);
            break;
        }
    }
    if (parts.isEmpty()) {
        out.violations << "no SST record";
        return out;
    }
    for (const Rec* p : parts) {
        if (p->data.size() > 8224)
            out.violations << QStringLiteral("record of %1 bytes").arg(p->data.size());
    }
    int part = 0;
    int at = 8;
    out.total = u32(parts[0]->data, 0);
    out.unique = u32(parts[0]->data, 4);
    for (quint32 k = 0; k < out.unique; ++k) {
        bool starts = false;
        if (at == parts[part]->data.size() && part + 1 < parts.size()) {
            ++part;
            at = 0;
            starts = true;
        }
        const QByteArray* d = &parts[part]->data;
        if (d->size() - at < 3) {
            out.violations << QStringLiteral("header of string %1 split").arg(k);
            return out;
        }
        const int cch = u16(*d, at);
        if (static_cast<quint8>(d->at(at + 2)) != 0x01)
            out.violations << QStringLiteral("string %1 has flags %2").arg(k).arg(int(d->at(at + 2)));
        out.startPos << parts[part]->pos + 4 + at;
        out.recordStart << parts[part]->pos;
        out.startsRecord << starts;
        out.firstSplit << -1;
        at += 3;
        if (cch > 0 && d->size() - at < 2)
            out.violations << QStringLiteral("header of string %1 without a character").arg(k);
        QString s;
        while (s.size() < cch) {
            const int n = qMin(cch - s.size(), (d->size() - at) / 2);
            for (int i = 0; i < n; ++i)
                s.append(QChar(u16(*d, at + 2 * i)));
            at += 2 * n;
            if (s.size() == cch)
                break;
            if (at != d->size())
                out.violations << QStringLiteral("string %1 split inside a character").arg(k);
            if (!s.isEmpty() && QChar(s.back()).isHighSurrogate())
                out.violations << QStringLiteral("string %1 split inside a surrogate pair").arg(k);
            if (out.firstSplit.back() < 0)
                out.firstSplit.back() = s.size();
            if (++part >= parts.size()) {
                out.violations << QStringLiteral("string %1 runs past the table").arg(k);
                return out;
            }
            d = &parts[part]->data;
            if (d->isEmpty() || static_cast<quint8>(d->at(0)) != 0x01)
                out.violations << QStringLiteral("continued string %1 without its flags").arg(k);
            at = 1;
        }
        out.strings << s;
    }
    if (part != parts.size() - 1 || at != parts[part]->data.size())
        out.violations << "bytes after the last string";
    return out;
}

class WorkbookTest : public ::testing::Test {
protected:
    // Writes the rows as a workbook and expects both readers to give them back.
    void expectReadBack(const QVector<QStringList>& rows, const char* what, bool withFreexl = true)
    {
        Workbook book;
        for (const QStringList& r : rows)
            book.appendRow(r);
        const QString path = dir.filePath(QStringLiteral("book.xls"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(book.fileContent());
        f.close();

        // Readers pad every row to the widest; blank cells read as "".
        int width = 0;
        for (const QStringList& r : rows)
            width = qMax(width, static_cast<int>(r.size()));
        QVector<QStringList> expected;
        for (QStringList r : rows) {
            while (r.size() < width)
                r << QString();
            expected << r;
        }
        if (withFreexl) {
            const SheetReadBack fx = readWithFreexl(path);
            ASSERT_TRUE(fx.opened) << what << ": " << fx.error.toStdString();
            EXPECT_EQ(fx.sheetNames, QStringList{"Sheet1"}) << what;
            EXPECT_TRUE(fx.problems.isEmpty()) << what << ": " << fx.problems.join("; ").toStdString();
            EXPECT_EQ(fx.rows, expected) << what;
        }
        const SheetReadBack xl = readWithXlrd(path);
        ASSERT_TRUE(xl.opened) << what << ": " << xl.error.toStdString();
        EXPECT_EQ(xl.sheetNames, QStringList{"Sheet1"}) << what;
        EXPECT_TRUE(xl.problems.isEmpty()) << what << ": " << xl.problems.join("; ").toStdString();
        EXPECT_TRUE(xl.warnings.isEmpty()) << what << ": " << xl.warnings.toStdString();
        EXPECT_EQ(xl.rows, expected) << what;
    }

    QTemporaryDir dir;
};

TEST_F(WorkbookTest, TextsAndBlanksReadBackInBothReaders)
{
    const QVector<QStringList> rows{
        {"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量 kg", "时间"},
        {"1号罐", "2012345678", "55.12", "-", "0.51", "-150.2", "1.2 t", "2024-01-05 09:30:12"},
        {"", "2099", "", "-", "", "", "", ""}, // blanks at the start, middle and end
        {"𠀋𡈽 tank 😀", "20 ", " ", "ÄÖü", "a\tb", "line\nbreak", "\"quoted\"", "'"},
        {},                           // a row without cells
        {"1号罐", "1号罐", "-", "-"}, // repeated texts share one string
    };
    expectReadBack(rows, "mixed texts");

    Workbook book;
    for (const QStringList& r : rows)
        book.appendRow(r);
    const SstReading sst = readSst(book.stream());
    EXPECT_TRUE(sst.violations.isEmpty()) << sst.violations.join("; ").toStdString();
    int cells = 0;
    QSet<QString> distinct;
    for (const QStringList& r : rows) {
        for (const QString& t : r) {
            if (!t.isEmpty()) {
                ++cells;
                distinct.insert(t);
            }
        }
    }
    EXPECT_EQ(sst.total, static_cast<quint32>(cells));
    EXPECT_EQ(sst.unique, static_cast<quint32>(distinct.size()));
}

TEST_F(WorkbookTest, BothReadersSeeBiff8InUtf16)
{
    Workbook book;
    book.appendRow({"x"});
    const QString path = dir.filePath(QStringLiteral("one.xls"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(book.fileContent());
    f.close();
    const SheetReadBack fx = readWithFreexl(path);
    ASSERT_TRUE(fx.opened) << fx.error.toStdString();
    EXPECT_EQ(fx.biffVersion, unsigned(FREEXL_BIFF_VER_8));
    EXPECT_EQ(fx.codePage, unsigned(FREEXL_BIFF_UTF16LE));
    EXPECT_EQ(fx.stringCount, 1u);
}

// Each case places one string at a record boundary of the shared string
// table (8,224 data bytes, 8 of them the counts; a string takes 3 + 2n).
TEST_F(WorkbookTest, SharedStringsAcrossContinueRecords)
{
    const QString a4000(4000, QLatin1Char('a'));
    auto run = [](int n, char c) { return QString(n, QLatin1Char(c)); };
    struct Case {
        const char* what;
        QStringList strings;
        int string;        // the string the case is about
        bool startsRecord; // its header opens a CONTINUE record
        int firstSplit;    // characters before its first split; -1: none
    } cases[] = {
        {"previous string ends exactly at the record end", {a4000, run(105, 'b'), "next"}, 2, true, -1},
        {"room for the header only", {a4000, run(100, 'b'), run(2, 'c'), "xyz"}, 3, true, -1},
        {"room for part of the header", {a4000, run(103, 'b'), "xyz"}, 2, true, -1},
        {"header and one CJK character, then the flags again",
         {a4000, run(100, 'b'), run(1, 'c'), "中文字符"},
         3,
         false,
         1},
        {"a surrogate pair first without room for both halves",
         {a4000, run(100, 'b'), run(1, 'c'), "😀abc"},
         3,
         true,
         -1},
        {"a surrogate pair first with room for it", {a4000, run(99, 'b'), run(1, 'c'), "😀abc"}, 3, false, 2},
        {"a surrogate pair at the boundary moves whole", {a4000, run(99, 'b'), run(1, 'c'), "x😀y"}, 3, false, 1},
        {"long CJK text over three records", {QString(10000, QChar(0x50A8))}, 0, false, 4106},
        {"longest cell text", {QString(Workbook::kMaxTextLength, QChar(0x7F50))}, 0, false, 4106},
        // 100 + 4,004 characters fill the first record but one unit: the
        // high half of a pair does not go there alone.
        {"non-BMP text over a boundary", {run(100, 'p'), QStringLiteral("𠀋").repeated(3000)}, 1, false, 4004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workbook book;
        for (const QString& s : c.strings)
            book.appendRow({s});
        const SstReading sst = readSst(book.stream());
        EXPECT_TRUE(sst.violations.isEmpty()) << sst.violations.join("; ").toStdString();
        ASSERT_EQ(sst.strings, c.strings);
        EXPECT_EQ(sst.startsRecord.value(c.string), c.startsRecord);
        EXPECT_EQ(sst.firstSplit.value(c.string), c.firstSplit);

        QVector<QStringList> rows;
        for (const QString& s : c.strings)
            rows << QStringList{s};
        // libfreexl 1.0.6 misreads a string continued more than once (it
        // takes the next CONTINUE header for characters); LibreOffice and
        // xlrd read it. No export cell comes near that length (over 8,000
        // characters).
        const bool continuedOnce = c.strings.value(c.string).size() * 2 < 2 * 8224 - 16;
        expectReadBack(rows, c.what, continuedOnce);
    }
}

// An EXTSST bucket points at its first string; DBCELL and INDEX let a reader
// seek to rows. Lenient readers ignore all three, Excel does not.
TEST_F(WorkbookTest, RecordOffsetsPointWhereTheFormatSays)
{
    Workbook book;
    const int rows = 70; // blocks of 32, 32 and 6 rows
    for (int r = 0; r < rows; ++r) {
        if (r == 40) {
            book.appendRow({"", "", ""}); // a row of blanks only
            continue;
        }
        QStringList cells;
        if (r % 3 == 1)
            cells << QString(); // leading blank
        for (int c = 0; c < 1 + r % 5; ++c)
            cells << QString(150 + c, QChar(0x4E00 + r * 8 + c));
        book.appendRow(cells);
    }
    const QByteArray stream = book.stream();
    const QVector<Rec> recs = recordsOf(stream);
    const SstReading sst = readSst(stream);
    ASSERT_TRUE(sst.violations.isEmpty()) << sst.violations.join("; ").toStdString();

    // EXTSST: a bucket for every dsst-th string, where that string begins.
    const auto ext = std::find_if(recs.begin(), recs.end(), [](const Rec& r) { return r.type == kExtSst; });
    ASSERT_NE(ext, recs.end());
    const int dsst = u16(ext->data, 0);
    ASSERT_GE(dsst, 8);
    const int buckets = (ext->data.size() - 2) / 8;
    EXPECT_EQ(buckets, (static_cast<int>(sst.unique) + dsst - 1) / dsst);
    for (int b = 0; b < buckets; ++b) {
        const int k = b * dsst;
        EXPECT_EQ(static_cast<int>(u32(ext->data, 2 + 8 * b)), sst.startPos.value(k)) << "bucket " << b;
        EXPECT_EQ(u16(ext->data, 6 + 8 * b), sst.startPos.value(k) - sst.recordStart.value(k)) << "bucket " << b;
    }

    // BOUNDSHEET points at the worksheet's BOF.
    const auto sheet = std::find_if(recs.begin(), recs.end(), [](const Rec& r) { return r.type == kBoundSheet; });
    ASSERT_NE(sheet, recs.end());
    const int bof = recordAt(recs, static_cast<int>(u32(sheet->data, 0)));
    ASSERT_GE(bof, 0);
    EXPECT_EQ(recs[bof].type, kBof);
    EXPECT_EQ(u16(recs[bof].data, 2), 0x0010);

    const auto index = std::find_if(recs.begin(), recs.end(), [](const Rec& r) { return r.type == kIndex; });
    ASSERT_NE(index, recs.end());
    EXPECT_EQ(u32(index->data, 4), 0u);
    EXPECT_EQ(u32(index->data, 8), static_cast<quint32>(rows));
    const int defCol = recordAt(recs, static_cast<int>(u32(index->data, 12)));
    ASSERT_GE(defCol, 0);
    EXPECT_EQ(recs[defCol].type, kDefColWidth);

    const auto dims = std::find_if(recs.begin(), recs.end(), [](const Rec& r) { return r.type == kDimensions; });
    ASSERT_NE(dims, recs.end());
    EXPECT_EQ(u32(dims->data, 0), 0u);
    EXPECT_EQ(u32(dims->data, 4), static_cast<quint32>(rows));
    EXPECT_EQ(u16(dims->data, 8), 0);
    EXPECT_EQ(u16(dims->data, 10), 6); // the widest row: a leading blank and five texts

    ASSERT_EQ((index->data.size() - 16) / 4, 3);
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const int dbPos = static_cast<int>(u32(index->data, 16 + 4 * b));
        const int db = recordAt(recs, dbPos);
        ASSERT_GE(db, 0);
        ASSERT_EQ(recs[db].type, kDbCell);
        const int firstRow = b * 32;
        const int blockRows = qMin(32, rows - firstRow);
        ASSERT_EQ(recs[db].data.size(), 4 + 2 * blockRows);
        const int rowPos = dbPos - static_cast<int>(u32(recs[db].data, 0));
        const int rowRec = recordAt(recs, rowPos);
        ASSERT_GE(rowRec, 0);
        ASSERT_EQ(recs[rowRec].type, kRow);
        EXPECT_EQ(u16(recs[rowRec].data, 0), firstRow);
        // The first offset counts from the second ROW record, each next one
        // from the previous row's first cell.
        int cellPos = rowPos + 20;
        for (int i = 0; i < blockRows; ++i) {
            const int r = firstRow + i;
            cellPos += u16(recs[db].data, 4 + 2 * i);
            const int cell = recordAt(recs, cellPos);
            ASSERT_GE(cell, 0) << "row " << r;
            const Rec& rowRecord = recs[rowRec + i];
            ASSERT_EQ(rowRecord.type, kRow);
            EXPECT_EQ(u16(rowRecord.data, 0), r);
            if (r == 40) {
                EXPECT_EQ(u16(rowRecord.data, 2), 0);
                EXPECT_EQ(u16(rowRecord.data, 4), 0);
                EXPECT_NE(u16(recs[cell].data, 0), r) << "a row of blanks has no cell";
                continue;
            }
            ASSERT_EQ(recs[cell].type, kLabelSst) << "row " << r;
            EXPECT_EQ(u16(recs[cell].data, 0), r);
            const int firstCol = r % 3 == 1 ? 1 : 0;
            EXPECT_EQ(u16(recs[cell].data, 2), firstCol);
            EXPECT_EQ(u16(recs[cell].data, 4), 15) << "the default cell format";
            EXPECT_EQ(u16(rowRecord.data, 2), firstCol);
            EXPECT_EQ(u16(rowRecord.data, 4), firstCol + 1 + r % 5);
        }
    }
}

// A header row in its style and fitted widths leave the cells as they were
// (the look itself: test_xlsx_workbook.cpp, for both writers); the rows can
// be read back as stored.
TEST_F(WorkbookTest, StyledHeaderAndWidthsKeepTheCells)
{
    const QVector<QStringList> rows{
        {"储罐名称", "ID", "时间"},
        {"1号罐", "2012345678", "2024-01-05 09:30:12"},
        {QString(300, QChar(0x7F50)), "", ""},
    };
    Workbook book;
    book.appendRow(rows[0], xls::RowStyle::Header);
    book.setColumnWidth(2, 30);
    book.appendRow(rows[1]);
    book.appendRow(rows[2]);
    const QString path = dir.filePath(QStringLiteral("look.xls"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(book.fileContent());
    f.close();

    const SheetReadBack fx = readWithFreexl(path);
    ASSERT_TRUE(fx.opened) << fx.error.toStdString();
    EXPECT_TRUE(fx.problems.isEmpty()) << fx.problems.join("; ").toStdString();
    EXPECT_EQ(fx.rows, rows);
    const SheetReadBack xl = readWithXlrd(path);
    ASSERT_TRUE(xl.opened) << xl.error.toStdString();
    EXPECT_TRUE(xl.warnings.isEmpty()) << xl.warnings.toStdString();
    EXPECT_EQ(xl.rows, rows);

    EXPECT_EQ(book.row(1), rows[1]);
    EXPECT_EQ(book.row(2), rows[2]);
    EXPECT_TRUE(book.row(3).isEmpty());
}

TEST_F(WorkbookTest, RefusesWhatASheetCannotHold)
{
    struct Case {
        const char* what;
        std::function<void()> action;
    } cases[] = {
        {"empty sheet name", [] { Workbook b{QString()}; }},
        {"sheet name over 31 characters", [] { Workbook b(QString(32, QLatin1Char('s'))); }},
        {"sheet name with a colon", [] { Workbook b(QStringLiteral("a:b")); }},
        {"sheet name with brackets", [] { Workbook b(QStringLiteral("[x]")); }},
        {"text over 32,767 characters", [] { Workbook().appendRow({QString(Workbook::kMaxTextLength + 1, 'x')}); }},
        {"row over 256 cells", [] { Workbook().appendRow(QVector<QString>(Workbook::kMaxColumns + 1, "c").toList()); }},
    };
    for (const Case& c : cases)
        EXPECT_THROW(c.action(), VarnelError) << c.what;

    Workbook book;
    book.appendRow({"kept"});
    EXPECT_THROW(book.appendRow({"x", QString(Workbook::kMaxTextLength + 1, 'x')}), VarnelError);
    EXPECT_EQ(book.rowCount(), 1) << "a refused row leaves nothing behind";
    book.appendRow(QVector<QString>(Workbook::kMaxColumns, "c").toList());
    EXPECT_EQ(book.rowCount(), 2);
}

} // namespace
} // namespace varnel::test

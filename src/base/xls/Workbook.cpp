#include "xls/Workbook.h"

#include <algorithm>

#include "common/VarnelError.h"
#include "xls/BiffRecord.h"
#include "xls/CompoundFile.h"

namespace varnel::xls {

namespace {

constexpr quint16 kBiff8 = 0x0600;
constexpr quint16 kGlobalsSubstream = 0x0005;
constexpr quint16 kSheetSubstream = 0x0010;
constexpr quint16 kUtf16CodePage = 1200;
constexpr quint16 kDefaultCellXf = 15; // XF 0..14 are the style records
constexpr quint16 kHeaderCellXf = 16;
constexpr int kPlainFonts = 4; // font records 0..3; index 4 does not exist in BIFF
constexpr quint16 kBoldFont = 5;
// What Excel adds to the width it shows (5 pixels at 7 a character), as
// .xlsx writers add it too.
constexpr double kWidthPadding = 0.7109375;
constexpr int kRowsPerBlock = 32;
constexpr int kRowRecordSize = 4 + 16;
constexpr int kLabelSstSize = 4 + 10;

void bof(QByteArray& out, quint16 substream)
{
    beginRecord(out, record::kBof, 16);
    putU16(out, kBiff8);
    putU16(out, substream);
    putU16(out, 0x0DBB); // build
    putU16(out, 0x07CC); // year
    putU32(out, 0);      // file history flags
    putU32(out, 0x0006); // lowest BIFF version that reads the file
}

void eof(QByteArray& out)
{
    beginRecord(out, record::kEof, 0);
}

void font(QByteArray& out, bool bold)
{
    static const QString name = QStringLiteral("Arial");
    beginRecord(out, record::kFont, static_cast<quint16>(16 + name.size()));
    putU16(out, 200);          // 10 pt in twips
    putU16(out, bold ? 1 : 0); // bold (repeated by the weight); no italic, strike-out, ...
    putU16(out, 0x7FFF);       // automatic colour
    putU16(out, bold ? 700 : 400);
    putU16(out, 0); // no super/subscript
    putU8(out, 0);  // no underline
    putU8(out, 0);  // family
    putU8(out, 0);  // character set
    putU8(out, 0);
    putU8(out, static_cast<quint8>(name.size()));
    putU8(out, 0); // compressed: the name is ASCII
    out.append(name.toLatin1());
}

// XF records 0..14 are the style XFs of Excel's default workbook, 15 the
// default cell XF of the plain cells (the header cells have XF 16).
void xf(QByteArray& out, int index)
{
    const bool style = index < kDefaultCellXf;
    quint16 fontIndex = 0;
    if (index == 1 || index == 2)
        fontIndex = 1;
    else if (index == 3 || index == 4)
        fontIndex = 2;
    beginRecord(out, record::kXf, 20);
    putU16(out, fontIndex);
    putU16(out, 0);                               // number format: General
    putU16(out, style ? 0xFFF5 : 0x0001);         // locked; style XF without parent / cell XF of style 0
    putU8(out, 0x20);                             // aligned to the bottom
    putU8(out, 0);                                // no rotation
    putU8(out, 0);                                // no indent
    putU8(out, style && index > 0 ? 0xF4 : 0x00); // attributes the style leaves to its cells
    putU32(out, 0);                               // no borders
    putU32(out, 0);
    putU16(out, 0x20C0); // pattern colours: system foreground and background
}

// The header cells' XF: the bold font and a thin black bottom border, all
// else from style 0.
void headerXf(QByteArray& out)
{
    beginRecord(out, record::kXf, 20);
    putU16(out, kBoldFont);
    putU16(out, 0);      // General
    putU16(out, 0x0001); // locked, cell XF of style 0
    putU8(out, 0x20);    // aligned to the bottom
    putU8(out, 0);
    putU8(out, 0);
    putU8(out, 0x28);    // its own font and border
    putU32(out, 0x1000); // bottom line: thin; no other lines
    putU32(out, 8 << 7); // bottom line colour: black
    putU16(out, 0x20C0);
}

// COLINFO of one column; the width in 1/256 of a character, with the
// padding Excel adds to the width it shows.
void colInfo(QByteArray& out, int column, double width)
{
    beginRecord(out, record::kColInfo, 12);
    putU16(out, static_cast<quint16>(column));
    putU16(out, static_cast<quint16>(column));
    putU16(out, static_cast<quint16>(qBound(0.0, (width + kWidthPadding) * 256.0, 65535.0)));
    putU16(out, kDefaultCellXf);
    putU16(out, 0x0002); // width set by the user
    putU16(out, 0);
}

void window1(QByteArray& out)
{
    beginRecord(out, record::kWindow1, 18);
    putU16(out, 0x0168);
    putU16(out, 0x001E);
    putU16(out, 0x3A5C);
    putU16(out, 0x23BE);
    putU16(out, 0x0038); // scroll bars and sheet tabs shown
    putU16(out, 0);      // active sheet
    putU16(out, 0);      // first visible tab
    putU16(out, 1);      // selected sheets
    putU16(out, 0x0258); // tab bar width ratio
}

void window2(QByteArray& out)
{
    beginRecord(out, record::kWindow2, 18);
    putU16(out, 0x06B6); // grid, headers, zeros, default colours, outline, selected, shown
    putU16(out, 0);      // top row
    putU16(out, 0);      // left column
    putU16(out, 0x0040); // grid colour: automatic
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, 0);
    putU32(out, 0);
}

} // namespace

Workbook::Workbook(const QString& sheetName) : m_sheetName(sheetName)
{
    if (!validSheetName(sheetName))
        throw VarnelError(QStringLiteral("'%1' cannot name a worksheet").arg(sheetName));
}

void Workbook::appendRow(const QStringList& cells, RowStyle style)
{
    if (rowCount() >= kMaxRows)
        throw VarnelError(QStringLiteral("a worksheet holds at most %1 rows").arg(kMaxRows));
    if (cells.size() > kMaxColumns)
        throw VarnelError(QStringLiteral("a worksheet holds at most %1 columns, row %2 has %3")
                              .arg(kMaxColumns)
                              .arg(rowCount())
                              .arg(cells.size()));
    for (const QString& text : cells) {
        if (text.size() > kMaxTextLength)
            throw VarnelError(QStringLiteral("a cell holds at most %1 characters, row %2 has one of %3")
                                  .arg(kMaxTextLength)
                                  .arg(rowCount())
                                  .arg(text.size()));
    }
    if (style == RowStyle::Header)
        m_headerRows.push_back(rowCount());
    m_rowStart.push_back(static_cast<quint32>(m_cells.size()));
    for (int c = 0; c < cells.size(); ++c) {
        const QString& text = cells.at(c);
        m_cells.push_back(text.isEmpty() ? kBlank : m_strings.add(text));
        m_widths.fit(c, text, style);
    }
}

QStringList Workbook::row(int row) const
{
    QStringList texts;
    if (row < 0 || row >= rowCount())
        return texts;
    const int n = rowCells(row);
    texts.reserve(n);
    for (int c = 0; c < n; ++c) {
        const quint32 sst = m_cells[m_rowStart[row] + c];
        texts << (sst == kBlank ? QString() : m_strings.text(sst));
    }
    return texts;
}

int Workbook::rowCells(int row) const
{
    const size_t end = row + 1 < rowCount() ? m_rowStart[row + 1] : m_cells.size();
    return static_cast<int>(end - m_rowStart[row]);
}

int Workbook::firstColumn(int row) const
{
    const int n = rowCells(row);
    for (int c = 0; c < n; ++c) {
        if (m_cells[m_rowStart[row] + c] != kBlank)
            return c;
    }
    return 0;
}

int Workbook::lastColumnEnd(int row) const
{
    for (int c = rowCells(row); c > 0; --c) {
        if (m_cells[m_rowStart[row] + c - 1] != kBlank)
            return c;
    }
    return 0;
}

QByteArray Workbook::stream() const
{
    QByteArray out;
    // Cells dominate: a LABELSST each, and a ROW record per row.
    out.reserve(static_cast<int>(4096 + m_cells.size() * kLabelSstSize + m_rowStart.size() * kRowRecordSize +
                                 m_strings.uniqueCount() * 48));
    int boundSheetPos = 0;
    writeGlobals(out, &boundSheetPos);
    setU32(out, boundSheetPos + 4, static_cast<quint32>(out.size())); // where the sheet's BOF is
    writeSheet(out);
    return out;
}

QByteArray Workbook::fileContent() const
{
    return CompoundFile::singleStream(QStringLiteral("Workbook"), stream());
}

void Workbook::writeGlobals(QByteArray& out, int* boundSheetPos) const
{
    bof(out, kGlobalsSubstream);
    beginRecord(out, record::kCodePage, 2);
    putU16(out, kUtf16CodePage);
    window1(out);
    for (int i = 0; i < kPlainFonts; ++i)
        font(out, false);
    font(out, true);
    for (int i = 0; i <= kDefaultCellXf; ++i)
        xf(out, i);
    headerXf(out);
    beginRecord(out, record::kStyle, 4); // the built-in style "Normal" on XF 0
    putU16(out, 0x8000);
    putU8(out, 0);
    putU8(out, 0xFF);

    *boundSheetPos = out.size();
    beginRecord(out, record::kBoundSheet, static_cast<quint16>(8 + 2 * m_sheetName.size()));
    putU32(out, 0); // set once the sheet's position is known
    putU8(out, 0);  // visible
    putU8(out, 0);  // worksheet
    putU8(out, static_cast<quint8>(m_sheetName.size()));
    putU8(out, 0x01);
    putUtf16(out, m_sheetName, 0, m_sheetName.size());

    m_strings.writeRecords(out);
    eof(out);
}

void Workbook::writeSheet(QByteArray& out) const
{
    const int rows = rowCount();
    const int blocks = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
    bof(out, kSheetSubstream);

    // INDEX points at every DBCELL; its places are filled in below.
    const int indexPos = out.size();
    beginRecord(out, record::kIndex, static_cast<quint16>(16 + 4 * blocks));
    putU32(out, 0);
    putU32(out, 0);                          // first row
    putU32(out, static_cast<quint32>(rows)); // last row + 1
    putU32(out, 0);                          // DEFCOLWIDTH, below
    for (int b = 0; b < blocks; ++b)
        putU32(out, 0);

    setU32(out, indexPos + 16, static_cast<quint32>(out.size()));
    beginRecord(out, record::kDefColWidth, 2);
    putU16(out, 8);
    for (int c = 0; c < m_widths.count(); ++c) {
        if (m_widths.width(c) > 0)
            colInfo(out, c, m_widths.width(c));
    }

    int colMic = kMaxColumns;
    int colMac = 0;
    for (int r = 0; r < rows; ++r) {
        if (lastColumnEnd(r) > 0) {
            colMic = qMin(colMic, firstColumn(r));
            colMac = qMax(colMac, lastColumnEnd(r));
        }
    }
    if (colMac == 0)
        colMic = 0;
    beginRecord(out, record::kDimensions, 14);
    putU32(out, 0);
    putU32(out, static_cast<quint32>(rows));
    putU16(out, static_cast<quint16>(colMic));
    putU16(out, static_cast<quint16>(colMac));
    putU16(out, 0);

    // Rows in blocks of 32: the ROW records, the cells of those rows, and a
    // DBCELL giving the offsets a reader can seek by.
    for (int b = 0; b < blocks; ++b) {
        const int first = b * kRowsPerBlock;
        const int last = qMin(rows, first + kRowsPerBlock);
        const int rowsPos = out.size();
        for (int r = first; r < last; ++r) {
            beginRecord(out, record::kRow, 16);
            putU16(out, static_cast<quint16>(r));
            putU16(out, static_cast<quint16>(firstColumn(r)));
            putU16(out, static_cast<quint16>(lastColumnEnd(r)));
            putU16(out, 0x00FF); // default height
            putU16(out, 0);
            putU16(out, 0);
            putU32(out, 0x000F0100); // no outline, default format
        }
        int previousCells = rowsPos + kRowRecordSize; // the first offset counts from the second ROW record
        std::vector<quint16> offsets;
        offsets.reserve(last - first);
        for (int r = first; r < last; ++r) {
            offsets.push_back(static_cast<quint16>(out.size() - previousCells));
            previousCells = out.size();
            const quint16 xfIndex = std::binary_search(m_headerRows.begin(), m_headerRows.end(), r) ? kHeaderCellXf
                                                                                                    : kDefaultCellXf;
            const int n = rowCells(r);
            for (int c = 0; c < n; ++c) {
                const quint32 sst = m_cells[m_rowStart[r] + c];
                if (sst == kBlank)
                    continue;
                beginRecord(out, record::kLabelSst, 10);
                putU16(out, static_cast<quint16>(r));
                putU16(out, static_cast<quint16>(c));
                putU16(out, xfIndex);
                putU32(out, sst);
            }
        }
        const int dbCellPos = out.size();
        setU32(out, indexPos + 4 + 16 + 4 * b, static_cast<quint32>(dbCellPos));
        beginRecord(out, record::kDbCell, static_cast<quint16>(4 + 2 * offsets.size()));
        putU32(out, static_cast<quint32>(dbCellPos - rowsPos));
        for (quint16 o : offsets)
            putU16(out, o);
    }

    window2(out);
    eof(out);
}

} // namespace varnel::xls

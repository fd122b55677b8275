#pragma once
// A one-sheet .xls workbook: BIFF8 records in an OLE2 compound file, which
// Excel, LibreOffice, libfreexl and xlrd all read. Every cell is a Unicode
// text cell (LABELSST, shared string table), in the default cell style or
// the header style (bold, thin bottom border); an empty text leaves its cell
// blank. Columns are as wide as their texts (capped) unless set.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "xls/CellText.h"
#include "xls/ColumnWidths.h"
#include "xls/SharedStringTable.h"

namespace varnel::xls {

class Workbook {
public:
    static constexpr int kMaxRows = 65536;                     // rows of a BIFF8 sheet
    static constexpr int kMaxColumns = 256;                    // columns of a BIFF8 sheet
    static constexpr int kMaxTextLength = xls::kMaxTextLength; // characters of one cell

    // Throws VarnelError for a name a sheet cannot have (empty, over 31
    // characters, or one of : \ / ? * [ ]).
    explicit Workbook(const QString& sheetName = QStringLiteral("Sheet1"));

    // Appends the next row, row 0 first. Throws VarnelError, leaving the
    // workbook as it was, when the sheet already holds kMaxRows rows, the row
    // has more than kMaxColumns cells or a text is longer than kMaxTextLength.
    void appendRow(const QStringList& cells, RowStyle style = RowStyle::Plain);
    int rowCount() const { return static_cast<int>(m_rowStart.size()); }
    // The texts of row `row` as stored (lone surrogates replaced, blanks
    // empty), for writing the same rows elsewhere.
    QStringList row(int row) const;

    // A width of the caller's own for `column`, in characters, instead of the
    // fitted one.
    void setColumnWidth(int column, double width) { m_widths.set(column, width); }

    // The BIFF8 "Workbook" stream.
    QByteArray stream() const;
    // The .xls file: the stream inside a compound file.
    QByteArray fileContent() const;

private:
    void writeGlobals(QByteArray& out, int* boundSheetPos) const;
    void writeSheet(QByteArray& out) const;
    int rowCells(int row) const;
    int firstColumn(int row) const;
    int lastColumnEnd(int row) const;

    static constexpr quint32 kBlank = 0xFFFFFFFFu;

    QString m_sheetName;
    SharedStringTable m_strings;
    ColumnWidths m_widths;
    std::vector<int> m_headerRows;   // rows in the header style, ascending
    std::vector<quint32> m_cells;    // string index per cell, kBlank for none
    std::vector<quint32> m_rowStart; // first cell of each row in m_cells
};

} // namespace varnel::xls

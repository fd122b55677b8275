#pragma once
// An .xlsx workbook (Office Open XML, Excel 2007 and later) written with
// libxlsxwriter in its constant-memory mode: each row goes to a temporary
// file as soon as the next one starts, so memory does not grow with the rows
// and a sheet holds up to 1,048,576 of them. Sheets are filled row by row, in
// order. Cells are texts (an empty text is a blank cell) or numbers; a row is
// in the default style or the header style (bold, thin bottom border); the
// rows above a frozen row stay in view; columns are as wide as their texts
// (capped) unless set; numbers of a column may have a number format. No
// widgets.
#include <QString>
#include <QStringList>
#include <memory>
#include <variant>
#include <vector>

#include "xls/CellText.h"
#include "xls/ColumnWidths.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace varnel::xls {

// A blank cell, a text or a number.
using Cell = std::variant<std::monostate, QString, double>;

class XlsxWorkbook {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxTextLength = xls::kMaxTextLength;

    class Sheet {
    public:
        // Appends the next row, row 0 first. Throws VarnelError, writing
        // nothing of the row, when the sheet is full, the row has more than
        // kMaxColumns cells or a text is longer than kMaxTextLength.
        void appendRow(const std::vector<Cell>& cells, RowStyle style = RowStyle::Plain);
        // The same for a row of texts.
        void appendRow(const QStringList& texts, RowStyle style = RowStyle::Plain);
        int rowCount() const { return m_rows; }

        // The first `rows` rows stay in view when the sheet scrolls.
        void freezeRows(int rows);
        // A width of the caller's own for `column`, in characters.
        void setColumnWidth(int column, double width) { m_widths.set(column, width); }
        // Numbers of `column` in plain rows shown in an Excel number format
        // ("0.0": one decimal, also for a whole number).
        void setNumberFormat(int column, const QString& format);

    private:
        friend class XlsxWorkbook;
        Sheet(XlsxWorkbook& book, lxw_worksheet* sheet) : m_book(book), m_sheet(sheet) {}
        void check(const std::vector<Cell>& cells) const;

        XlsxWorkbook& m_book;
        lxw_worksheet* m_sheet;
        ColumnWidths m_widths;
        std::vector<lxw_format*> m_numberFormats; // by column; null: the default
        int m_rows = 0;
    };

    // A workbook that close() writes to `path` (any path fopen takes). Its
    // temporary files go to `tempDir`, by default the folder of `path`, and
    // are gone once closed (also after a crash: they have no name).
    explicit XlsxWorkbook(const QString& path, const QString& tempDir = QString());
    // Without close() nothing is written.
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // A new sheet after the others. Throws VarnelError for a name a sheet
    // cannot have (see validSheetName) or one already taken.
    Sheet& addSheet(const QString& name);

    // Writes the file. Throws VarnelError when it cannot be written, the
    // file then incomplete or absent. The workbook takes nothing afterwards.
    void close();

private:
    lxw_format* numberFormat(const QString& format);

    lxw_workbook* m_book = nullptr;
    lxw_format* m_header = nullptr;
    std::vector<std::pair<QString, lxw_format*>> m_numberFormats;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    QStringList m_sheetNames;
    QByteArray m_tempDir; // kept for the library, which holds on to the pointer
};

} // namespace varnel::xls

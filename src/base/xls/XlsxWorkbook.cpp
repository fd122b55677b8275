#include "xls/XlsxWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <xlsxwriter.h>

#include "common/VarnelError.h"

namespace varnel::xls {

namespace {

QString lxwError(lxw_error e)
{
    return QString::fromUtf8(lxw_strerror(e));
}

// The text as the format stores it: UTF-8 without lone surrogates, and a
// literal "_xHHHH_" kept literal (readers decode that form into a character;
// "_x005F_" is the escaped underscore). Control characters the library
// escapes itself.
QString escaped(QString t)
{
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    if (t.contains(QLatin1String("_x")))
        t.replace(escapeLike, QStringLiteral("_x005F_\\1"));
    return t;
}

// Characters as the library counts them (code points).
int codePoints(const QString& t)
{
    int n = 0;
    for (const QChar c : t)
        n += c.isLowSurrogate() ? 0 : 1;
    return n;
}

QByteArray storedText(const QString& text)
{
    const QString t = withoutLoneSurrogates(text);
    QString stored = escaped(t);
    // Escapes lengthen a text the library measures as stored: a long one
    // full of escape-like runs is cut to fit ("…" last) rather than refused,
    // which would fail the whole export.
    if (codePoints(stored) <= XlsxWorkbook::kMaxTextLength)
        return stored.toUtf8();
    // The longest beginning that fits (a rare path: a search of a few steps).
    const auto cutAt = [&t](int keep) {
        if (keep > 0 && t.at(keep - 1).isHighSurrogate())
            --keep;
        return escaped(t.left(keep)) + QChar(0x2026);
    };
    int fits = 0, tooLong = t.size();
    while (tooLong - fits > 1) {
        const int mid = fits + (tooLong - fits) / 2;
        (codePoints(cutAt(mid)) <= XlsxWorkbook::kMaxTextLength ? fits : tooLong) = mid;
    }
    return cutAt(fits).toUtf8();
}

} // namespace

XlsxWorkbook::XlsxWorkbook(const QString& path, const QString& tempDir)
{
    const QString dir = tempDir.isEmpty() ? QFileInfo(path).absolutePath() : tempDir;
    m_tempDir = QFile::encodeName(QDir(dir).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_tempDir.data();
    options.use_zip64 = LXW_FALSE;
    const QByteArray file = QFile::encodeName(path);
    m_book = workbook_new_opt(file.constData(), &options);
    if (!m_book)
        throw VarnelError(QStringLiteral("cannot start the workbook %1").arg(path));
    m_header = workbook_add_format(m_book);
    format_set_bold(m_header);
    format_set_bottom(m_header, LXW_BORDER_THIN);
}

XlsxWorkbook::~XlsxWorkbook()
{
    if (m_book)
        lxw_workbook_free(m_book);
}

XlsxWorkbook::Sheet& XlsxWorkbook::addSheet(const QString& name)
{
    if (!m_book)
        throw VarnelError(QStringLiteral("the workbook is closed"));
    if (!validSheetName(name))
        throw VarnelError(QStringLiteral("'%1' cannot name a worksheet").arg(name));
    if (m_sheetNames.contains(name, Qt::CaseInsensitive))
        throw VarnelError(QStringLiteral("a worksheet is named '%1' already").arg(name));
    const QByteArray utf8 = name.toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(m_book, utf8.constData());
    if (!sheet)
        throw VarnelError(QStringLiteral("cannot add the worksheet '%1' (no temporary file in %2?)")
                              .arg(name, QFile::decodeName(m_tempDir)));
    m_sheetNames << name;
    m_sheets.push_back(std::unique_ptr<Sheet>(new Sheet(*this, sheet)));
    return *m_sheets.back();
}

void XlsxWorkbook::Sheet::check(const std::vector<Cell>& cells) const
{
    if (m_rows >= kMaxRows)
        throw VarnelError(QStringLiteral("a worksheet holds at most %1 rows").arg(kMaxRows));
    if (cells.size() > static_cast<size_t>(kMaxColumns))
        throw VarnelError(QStringLiteral("a worksheet holds at most %1 columns, row %2 has %3")
                              .arg(kMaxColumns)
                              .arg(m_rows)
                              .arg(cells.size()));
    for (const Cell& cell : cells) {
        const QString* text = std::get_if<QString>(&cell);
        if (text && text->size() > kMaxTextLength)
            throw VarnelError(QStringLiteral("a cell holds at most %1 characters, row %2 has one of %3")
                                  .arg(kMaxTextLength)
                                  .arg(m_rows)
                                  .arg(text->size()));
    }
}

void XlsxWorkbook::Sheet::appendRow(const std::vector<Cell>& cells, RowStyle style)
{
    if (!m_book.m_book)
        throw VarnelError(QStringLiteral("the workbook is closed"));
    check(cells);
    lxw_format* format = style == RowStyle::Header ? m_book.m_header : nullptr;
    const auto row = static_cast<lxw_row_t>(m_rows);
    for (size_t c = 0; c < cells.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        lxw_error e = LXW_NO_ERROR;
        if (const QString* text = std::get_if<QString>(&cells[c])) {
            if (text->isEmpty()) {
                // A styled blank keeps the header's border unbroken.
                if (format)
                    e = worksheet_write_blank(m_sheet, row, col, format);
            } else {
                e = worksheet_write_string(m_sheet, row, col, storedText(*text).constData(), format);
                m_widths.fit(static_cast<int>(c), *text, style);
            }
        } else if (const double* number = std::get_if<double>(&cells[c])) {
            lxw_format* shown = format;
            if (!shown && c < m_numberFormats.size())
                shown = m_numberFormats[c];
            e = worksheet_write_number(m_sheet, row, col, *number, shown);
            m_widths.fit(static_cast<int>(c), QString::number(*number), style);
        } else if (format) {
            e = worksheet_write_blank(m_sheet, row, col, format);
        }
        if (e != LXW_NO_ERROR)
            throw VarnelError(QStringLiteral("cell %1,%2: %3").arg(m_rows).arg(c).arg(lxwError(e)));
    }
    ++m_rows;
}

void XlsxWorkbook::Sheet::appendRow(const QStringList& texts, RowStyle style)
{
    std::vector<Cell> cells;
    cells.reserve(static_cast<size_t>(texts.size()));
    for (const QString& t : texts)
        cells.emplace_back(t);
    appendRow(cells, style);
}

void XlsxWorkbook::Sheet::setNumberFormat(int column, const QString& format)
{
    if (column < 0 || column >= kMaxColumns)
        throw VarnelError(QStringLiteral("no column %1 in a worksheet").arg(column));
    if (m_numberFormats.size() <= static_cast<size_t>(column))
        m_numberFormats.resize(static_cast<size_t>(column) + 1, nullptr);
    m_numberFormats[static_cast<size_t>(column)] = m_book.numberFormat(format);
}

lxw_format* XlsxWorkbook::numberFormat(const QString& format)
{
    if (!m_book)
        throw VarnelError(QStringLiteral("the workbook is closed"));
    for (const auto& [text, f] : m_numberFormats) {
        if (text == format)
            return f;
    }
    lxw_format* f = workbook_add_format(m_book);
    format_set_num_format(f, format.toUtf8().constData());
    m_numberFormats.emplace_back(format, f);
    return f;
}

void XlsxWorkbook::Sheet::freezeRows(int rows)
{
    if (rows > 0)
        worksheet_freeze_panes(m_sheet, static_cast<lxw_row_t>(rows), 0);
}

void XlsxWorkbook::close()
{
    if (!m_book)
        throw VarnelError(QStringLiteral("the workbook is closed"));
    // Widths go into the sheet's head, which the library writes on closing.
    for (const std::unique_ptr<Sheet>& sheet : m_sheets) {
        for (int c = 0; c < sheet->m_widths.count(); ++c) {
            const double w = sheet->m_widths.width(c);
            if (w > 0)
                worksheet_set_column(sheet->m_sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), w, nullptr);
        }
    }
    lxw_workbook* book = m_book;
    m_book = nullptr; // closing frees it, whatever the outcome
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR)
        throw VarnelError(QStringLiteral("the workbook cannot be written: %1").arg(lxwError(e)));
}

} // namespace varnel::xls

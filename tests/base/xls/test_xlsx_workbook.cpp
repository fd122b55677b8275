// The .xlsx writer, read back cell by cell by openpyxl (texts decoded as
// Excel and LibreOffice decode them), and how the sheets of both writers look.
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "common/VarnelError.h"
#include "support/XlsReadBack.h"
#include "xls/Workbook.h"
#include "xls/XlsxWorkbook.h"

namespace varnel::test {
namespace {

using xls::Cell;
using xls::RowStyle;
using xls::XlsxWorkbook;

class XlsxWorkbookTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("book.xlsx")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(XlsxWorkbookTest, TextsNumbersAndBlanksReadBackAsWritten)
{
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x");
    // What is written, and what a reader gets back.
    const QVector<QPair<QStringList, QStringList>> rows{
        {{"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量 kg", "时间"},
         {"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量 kg", "时间"}},
        {{"1号罐", "2012345678", "55.12", "-", "0.51", "-150.2", "1.2 t", "2024-01-05 09:30:12"},
         {"1号罐", "2012345678", "55.12", "-", "0.51", "-150.2", "1.2 t", "2024-01-05 09:30:12"}},
        {{"", "2099", "", "-"}, {"", "2099", "", "-", "", "", "", ""}}, // blanks first, inside and last
        {{}, {"", "", "", "", "", "", "", ""}},                         // a row without cells
        {{"𠀋𡈽 tank 😀", " lead", "trail ", "a\tb", "line\nbreak", "cr\rhere", "\"<&>'", "ÄÖü"},
         {"𠀋𡈽 tank 😀", " lead", "trail ", "a\tb", "line\nbreak", "cr\rhere", "\"<&>'", "ÄÖü"}},
        // Control characters, and texts that look like the format's own escapes.
        {{QStringLiteral("x\x01y\x1fz"), "_x0041_", "a_x005F_b", "_x00", lone},
         {QStringLiteral("x\x01y\x1fz"), "_x0041_", "a_x005F_b", "_x00", QStringLiteral("\uFFFDx"), "", "", ""}},
    };
    {
        XlsxWorkbook book(path());
        XlsxWorkbook::Sheet& sheet = book.addSheet(QStringLiteral("Sheet1"));
        for (const auto& r : rows)
            sheet.appendRow(r.first);
        XlsxWorkbook::Sheet& numbers = book.addSheet(QStringLiteral("库存"));
        numbers.appendRow(std::vector<Cell>{QStringLiteral("罐"), 1234.5, std::monostate{}, -0.25, 3e9});
        EXPECT_EQ(sheet.rowCount(), rows.size());
        book.close();
    }
    const WorkbookReadBack back = readWithOpenpyxl(path());
    ASSERT_TRUE(back.opened) << back.error.toStdString();
    EXPECT_EQ(back.sheetNames, (QStringList{"Sheet1", "库存"}));
    QVector<QStringList> expected;
    for (const auto& r : rows)
        expected << r.second;
    EXPECT_EQ(back.sheets.value(0), expected);
    EXPECT_EQ(back.sheets.value(1), (QVector<QStringList>{{"罐", "1234.5", "", "-0.25", "3000000000"}}));
    // The numbers are numbers, the rest texts and blanks.
    EXPECT_EQ(back.problems,
              (QStringList{"库存 cell 0,1 has type n", "库存 cell 0,3 has type n", "库存 cell 0,4 has type n"}));
}

// Both writers: the header bold over a thin line (frozen in .xlsx), each
// column as wide as its texts, a long one capped, a width set kept.
TEST_F(XlsxWorkbookTest, BothWritersStyleTheHeaderAndFitTheWidths)
{
    const QStringList header{"储罐名称", "ID", "时间", "x", "set"};
    const QVector<QStringList> rows{{"1号罐", "2012345678", "2024-01-05 09:30:12", "", "a"},
                                    {QString(300, QChar(0x7F50)), "20", "", ""}};
    struct Case {
        const char* what;
        QString file;
        int frozen;
        std::function<void(const QString&)> write;
    } cases[] = {
        {"xls", "look.xls", 0,
         [&](const QString& file) {
             xls::Workbook book;
             book.appendRow(header, RowStyle::Header);
             book.setColumnWidth(4, 30);
             for (const QStringList& r : rows)
                 book.appendRow(r);
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(book.fileContent());
         }},
        {"xlsx", "look.xlsx", 1,
         [&](const QString& file) {
             XlsxWorkbook book(file);
             XlsxWorkbook::Sheet& sheet = book.addSheet(QStringLiteral("Sheet1"));
             sheet.appendRow(header, RowStyle::Header);
             sheet.freezeRows(1);
             sheet.setColumnWidth(4, 30);
             for (const QStringList& r : rows)
                 sheet.appendRow(r);
             book.close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write(path(c.file));
        const SheetLook look = lookOf(path(c.file));
        ASSERT_TRUE(look.ok) << look.error.toStdString();
        EXPECT_TRUE(look.warnings.isEmpty()) << look.warnings.toStdString();
        EXPECT_EQ(look.frozenRows, c.frozen);
        EXPECT_EQ(look.headerBold, QVector<bool>(5, true));
        EXPECT_EQ(look.headerBottom, QVector<QString>(5, "thin").toList());
        ASSERT_EQ(look.widths.size(), 5);
        // A long name is capped; ten digits and a time get room for every digit.
        EXPECT_NEAR(look.widths[0], xls::ColumnWidths::kMaxFitted + 0.71, 0.01);
        EXPECT_GE(look.widths[1], 11.0);
        EXPECT_LE(look.widths[1], 14.0);
        EXPECT_GE(look.widths[2], 20.0);
        EXPECT_LE(look.widths[2], 23.0);
        EXPECT_GE(look.widths[3], xls::ColumnWidths::kMinFitted); // a header of one letter still shows
        EXPECT_NEAR(look.widths[4], 30.71, 0.01);
    }
}

TEST_F(XlsxWorkbookTest, RefusesWhatASheetCannotHold)
{
    struct Case {
        const char* what;
        std::function<void(XlsxWorkbook&)> action;
    } cases[] = {
        {"empty sheet name", [](XlsxWorkbook& b) { b.addSheet(QString()); }},
        {"sheet name over 31 characters", [](XlsxWorkbook& b) { b.addSheet(QString(32, 's')); }},
        {"sheet name with a slash", [](XlsxWorkbook& b) { b.addSheet(QStringLiteral("a/b")); }},
        {"a name taken (in another case)",
         [](XlsxWorkbook& b) {
             b.addSheet(QStringLiteral("Sheet1"));
             b.addSheet(QStringLiteral("SHEET1"));
         }},
        {"text over 32,767 characters",
         [](XlsxWorkbook& b) {
             b.addSheet("s").appendRow(QStringList{QString(XlsxWorkbook::kMaxTextLength + 1, 'x')});
         }},
        {"row over 16,384 cells",
         [](XlsxWorkbook& b) {
             b.addSheet("s").appendRow(QVector<QString>(XlsxWorkbook::kMaxColumns + 1, "c").toList());
         }},
        {"a row after closing",
         [](XlsxWorkbook& b) {
             XlsxWorkbook::Sheet& s = b.addSheet("s");
             b.close();
             s.appendRow(QStringList{"late"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XlsxWorkbook book(path());
        EXPECT_THROW(c.action(book), VarnelError);
    }

    // A refused row leaves the rows before it, and the longest text is taken.
    {
        XlsxWorkbook book(path());
        XlsxWorkbook::Sheet& sheet = book.addSheet("Sheet1");
        sheet.appendRow(QStringList{"kept"});
        EXPECT_THROW(sheet.appendRow(QStringList{"x", QString(XlsxWorkbook::kMaxTextLength + 1, 'x')}), VarnelError);
        sheet.appendRow(QStringList{QString(XlsxWorkbook::kMaxTextLength, QChar(0x7F50))});
        // The longest text made of escape-like runs, whose stored form is longer
        // than the limit: cut to fit instead of refused.
        sheet.appendRow(QStringList{QStringLiteral("_x0041_").repeated(XlsxWorkbook::kMaxTextLength / 7)});
        EXPECT_EQ(sheet.rowCount(), 3);
        book.close();
    }
    const WorkbookReadBack back = readWithOpenpyxl(path());
    ASSERT_TRUE(back.opened) << back.error.toStdString();
    ASSERT_EQ(back.sheets.value(0).size(), 3);
    EXPECT_EQ(back.sheets[0][0], QStringList{"kept"});
    EXPECT_EQ(back.sheets[0][1], QStringList{QString(XlsxWorkbook::kMaxTextLength, QChar(0x7F50))});
    const QString cut = back.sheets[0][2].value(0);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("_x0041__x0041_"))) << cut.left(40).toStdString();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_GT(cut.size(), 16000);
}

TEST_F(XlsxWorkbookTest, AFileThatCannotBeWrittenFailsOnClosing)
{
    XlsxWorkbook book(dir.filePath(QStringLiteral("gone/book.xlsx")), dir.path());
    book.addSheet("Sheet1").appendRow(QStringList{"x"});
    EXPECT_THROW(book.close(), VarnelError);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("gone/book.xlsx"))));
}

} // namespace
} // namespace varnel::test

// The largest sheet an export writes: a header and 65,535 records of eight
// texts, about 10 MB, so the compound file needs DIFAT sectors and the
// shared string table hundreds of CONTINUE records. One row more is refused.
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "common/VarnelError.h"
#include "support/XlsReadBack.h"
#include "xls/Workbook.h"

namespace varnel::test {
namespace {

using xls::Workbook;

QStringList recordRow(int i)
{
    return {i % 7 == 0 ? QString() : QStringLiteral("%1号罐 😀").arg(i % 200),
            QStringLiteral("20%1").arg(1000000 + i % 200),
            QStringLiteral("%1.%2").arg(i % 100).arg(i % 97, 2, 10, QLatin1Char('0')),
            i % 5 == 0 ? QStringLiteral("-") : QString::number(i % 300),
            QStringLiteral("0.%1").arg(i % 89, 2, 10, QLatin1Char('0')),
            QStringLiteral("-%1.%2").arg(i % 190).arg(i % 10),
            QStringLiteral("%1.%2 kg").arg(i % 999).arg(i % 10),
            QStringLiteral("2024-01-%1 %2").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i, 8, 10, QLatin1Char('0'))};
}

TEST(LargestSheetTest, HeaderAnd65535RecordsReadBackAndOneMoreIsRefused)
{
    QVector<QStringList> rows;
    rows << QStringList{"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量 kg", "时间"};
    for (int i = 0; i < Workbook::kMaxRows - 1; ++i)
        rows << recordRow(i);

    Workbook book;
    for (const QStringList& r : rows)
        book.appendRow(r);
    ASSERT_EQ(book.rowCount(), Workbook::kMaxRows);
    EXPECT_THROW(book.appendRow({"one too many"}), VarnelError);
    EXPECT_EQ(book.rowCount(), Workbook::kMaxRows);

    const QByteArray file = book.fileContent();
    EXPECT_GT(file.size(), 7 * 1024 * 1024);
    EXPECT_GT(qFromLittleEndian<quint32>(file.constData() + 0x48), 0u) << "DIFAT sectors in use";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("largest.xls"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();

    const SheetReadBack fx = readWithFreexl(path);
    ASSERT_TRUE(fx.opened) << fx.error.toStdString();
    EXPECT_TRUE(fx.problems.isEmpty()) << fx.problems.mid(0, 5).join("; ").toStdString();
    ASSERT_EQ(fx.rows.size(), rows.size());
    int differing = 0;
    for (int r = 0; r < rows.size(); ++r) {
        if (fx.rows[r] != rows[r] && differing++ < 3)
            ADD_FAILURE() << "freexl row " << r << ": " << fx.rows[r].join("|").toStdString();
    }
    EXPECT_EQ(differing, 0);

    const SheetReadBack xl = readWithXlrd(path);
    ASSERT_TRUE(xl.opened) << xl.error.toStdString();
    EXPECT_TRUE(xl.warnings.isEmpty()) << xl.warnings.toStdString();
    EXPECT_TRUE(xl.problems.isEmpty());
    EXPECT_EQ(xl.rows, rows);
}

} // namespace
} // namespace varnel::test

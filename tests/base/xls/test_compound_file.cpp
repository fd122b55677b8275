// The compound file around the workbook stream: small streams in the mini
// stream, large ones in sectors, DIFAT sectors past 109 FAT sectors; each
// extracted again by xlrd's compound-file reader.
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "support/XlsReadBack.h"
#include "xls/CompoundFile.h"
#include "xls/Workbook.h"

namespace varnel::test {
namespace {

using xls::CompoundFile;
using xls::Workbook;

quint32 headerU32(const QByteArray& file, int at)
{
    return qFromLittleEndian<quint32>(file.constData() + at);
}

// The header fields that say where the stream went.
struct Layout {
    quint32 fatSectors, miniFatSectors, difatSectors;
};
Layout layoutOf(const QByteArray& file)
{
    return {headerU32(file, 0x2C), headerU32(file, 0x40), headerU32(file, 0x48)};
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray b(size, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x);
    }
    return b;
}

QString save(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

TEST(CompoundFileTest, StreamsOfEverySizeComeBackWhole)
{
    QTemporaryDir dir;
    struct Case {
        int size;
        bool mini;
        bool difat;
    } cases[] = {
        {1, true, false},
        {63, true, false},
        {64, true, false},
        {65, true, false},
        {4095, true, false},
        {4096, false, false},
        {4097, false, false},
        {512 * 1000 + 3, false, false},
        // 109 FAT sectors map 13,952 sectors; past that DIFAT sectors list the rest.
        {109 * 128 * 512, false, true},
        {8 * 1024 * 1024, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray content = noise(c.size, static_cast<quint32>(c.size));
        const QByteArray file = CompoundFile::singleStream(QStringLiteral("Workbook"), content);
        EXPECT_EQ(file.size() % 512, 0);
        const Layout l = layoutOf(file);
        EXPECT_EQ(l.miniFatSectors > 0, c.mini);
        EXPECT_EQ(l.difatSectors > 0, c.difat);
        if (c.difat) {
            EXPECT_GT(l.fatSectors, 109u);
        }
        const StreamReadBack back = streamWithXlrd(save(dir, QStringLiteral("s.cfb"), file),
                                                   QStringLiteral("Workbook"));
        ASSERT_TRUE(back.ok) << back.error.toStdString();
        EXPECT_TRUE(back.warnings.isEmpty()) << back.warnings.toStdString();
        EXPECT_EQ(back.size, c.size);
        EXPECT_EQ(back.sha256,
                  QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    }
}

// Workbook streams of 4,095 and 4,096 bytes, one on each side of the
// mini-stream cutoff, open in both readers.
TEST(CompoundFileTest, WorkbooksEitherSideOfTheMiniStreamCutoff)
{
    QTemporaryDir dir;
    // A text grows the stream by two bytes a character; a second cell turns
    // the parity, so every size near the cutoff is reachable.
    auto bookOf = [](int length, bool second) {
        Workbook b;
        b.appendRow({QString(length, QLatin1Char('x'))});
        if (second)
            b.appendRow({QStringLiteral("y")});
        return b;
    };
    for (const int target : {4095, 4096}) {
        SCOPED_TRACE(target);
        bool found = false;
        for (int length = 0; length < 4000 && !found; ++length) {
            for (const bool second : {false, true}) {
                const Workbook book = bookOf(length, second);
                if (book.stream().size() != target)
                    continue;
                found = true;
                const QByteArray file = book.fileContent();
                EXPECT_EQ(layoutOf(file).miniFatSectors > 0, target < 4096);
                const QString path = save(dir, QStringLiteral("b%1.xls").arg(target), file);
                QVector<QStringList> rows{{QString(length, QLatin1Char('x'))}};
                if (second)
                    rows << QStringList{QStringLiteral("y")};
                const SheetReadBack fx = readWithFreexl(path);
                ASSERT_TRUE(fx.opened) << fx.error.toStdString();
                EXPECT_EQ(fx.rows, rows);
                const SheetReadBack xl = readWithXlrd(path);
                ASSERT_TRUE(xl.opened) << xl.error.toStdString();
                EXPECT_TRUE(xl.warnings.isEmpty()) << xl.warnings.toStdString();
                EXPECT_EQ(xl.rows, rows);
                break;
            }
        }
        EXPECT_TRUE(found) << "no workbook of that stream size";
    }
}

} // namespace
} // namespace varnel::test

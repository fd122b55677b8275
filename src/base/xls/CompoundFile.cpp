#include "xls/CompoundFile.h"

#include <vector>

#include "common/VarnelError.h"
#include "xls/BiffRecord.h"

namespace varnel::xls {

namespace {

constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kNoStream = 0xFFFFFFFF;

constexpr int kEntriesPerSector = CompoundFile::kSectorSize / 4; // FAT and mini FAT entries
constexpr int kFatPerDifatSector = kEntriesPerSector - 1;        // the last one links the next
constexpr int kDirEntrySize = 128;

int sectorsFor(qint64 bytes, int unit)
{
    return static_cast<int>((bytes + unit - 1) / unit);
}

// A chain of `count` consecutive sectors from `first` in a FAT or mini FAT.
void chain(std::vector<quint32>& table, int first, int count)
{
    for (int i = 0; i < count; ++i)
        table[first + i] = i + 1 < count ? static_cast<quint32>(first + i + 1) : kEndOfChain;
}

enum class EntryType : quint8 { Stream = 2, Root = 5 };

void directoryEntry(QByteArray& out, const QString& name, EntryType type, quint32 child, quint32 start, quint32 size,
                    bool excelClass)
{
    const int at = out.size();
    putUtf16(out, name, 0, name.size());
    out.append(QByteArray(64 - 2 * name.size(), '\0'));
    putU16(out, static_cast<quint16>(2 * (name.size() + 1))); // with the terminating zero
    putU8(out, static_cast<quint8>(type));
    putU8(out, 1);          // black: a tree of one node
    putU32(out, kNoStream); // left sibling
    putU32(out, kNoStream); // right sibling
    putU32(out, child);
    // The root carries Excel's class id (Excel.Sheet.8), as Excel writes it.
    static const char kExcelSheet8[16] = {'\x20', '\x08', '\x02', '\x00', '\x00', '\x00', '\x00', '\x00',
                                          '\xC0', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x46'};
    out.append(excelClass ? QByteArray(kExcelSheet8, 16) : QByteArray(16, '\0'));
    putU32(out, 0);                   // state bits
    out.append(QByteArray(16, '\0')); // creation and modification times
    putU32(out, start);
    putU32(out, size);
    putU32(out, 0); // high half of the size
    Q_ASSERT(out.size() - at == kDirEntrySize);
}

void unusedEntry(QByteArray& out)
{
    out.append(QByteArray(0x44, '\0'));
    putU32(out, kNoStream);
    putU32(out, kNoStream);
    putU32(out, kNoStream);
    out.append(QByteArray(kDirEntrySize - 0x50, '\0'));
}

void padToSector(QByteArray& out)
{
    const int rest = out.size() % CompoundFile::kSectorSize;
    if (rest != 0)
        out.append(QByteArray(CompoundFile::kSectorSize - rest, '\0'));
}

} // namespace

QByteArray CompoundFile::singleStream(const QString& streamName, const QByteArray& content)
{
    if (streamName.isEmpty() || streamName.size() > 31)
        throw VarnelError(QStringLiteral("'%1' cannot name a stream").arg(streamName));

    const qint64 size = content.size();
    const bool mini = size > 0 && size < kMiniStreamCutoff;
    // Sectors in file order: the data (the stream itself, or the mini stream
    // that holds it), the mini FAT, the directory, the FAT, the DIFAT.
    const int miniSectors = mini ? sectorsFor(size, kMiniSectorSize) : 0;
    const int dataSectors = mini ? sectorsFor(qint64(miniSectors) * kMiniSectorSize, kSectorSize)
                                 : sectorsFor(size, kSectorSize);
    const int miniFatSectors = mini ? sectorsFor(qint64(miniSectors) * 4, kSectorSize) : 0;
    const int dirSectors = 1;
    int fatSectors = 0;
    int difatSectors = 0;
    for (;;) {
        const int total = dataSectors + miniFatSectors + dirSectors + fatSectors + difatSectors;
        const int needFat = sectorsFor(total, kEntriesPerSector);
        const int needDifat = needFat > kHeaderDifatEntries
                                  ? sectorsFor(needFat - kHeaderDifatEntries, kFatPerDifatSector)
                                  : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const int firstMiniFat = dataSectors;
    const int dirSector = firstMiniFat + miniFatSectors;
    const int firstFat = dirSector + dirSectors;
    const int firstDifat = firstFat + fatSectors;

    std::vector<quint32> fat(static_cast<size_t>(fatSectors) * kEntriesPerSector, kFreeSector);
    chain(fat, 0, dataSectors);
    chain(fat, firstMiniFat, miniFatSectors);
    chain(fat, dirSector, dirSectors);
    for (int i = 0; i < fatSectors; ++i)
        fat[firstFat + i] = kFatSector;
    for (int i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = kDifatSector;

    QByteArray out;
    out.reserve((1 + firstDifat + difatSectors) * kSectorSize);

    // Header.
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(QByteArray(16, '\0')); // class id
    putU16(out, 0x003E);              // minor version
    putU16(out, 0x0003);              // major version 3: 512-byte sectors
    putU16(out, 0xFFFE);              // little-endian
    putU16(out, 9);                   // sector size 2^9
    putU16(out, 6);                   // mini sector size 2^6
    out.append(QByteArray(6, '\0'));
    putU32(out, 0); // directory sectors: not counted in version 3
    putU32(out, static_cast<quint32>(fatSectors));
    putU32(out, static_cast<quint32>(dirSector));
    putU32(out, 0); // transactions: none
    putU32(out, kMiniStreamCutoff);
    putU32(out, mini ? static_cast<quint32>(firstMiniFat) : kEndOfChain);
    putU32(out, static_cast<quint32>(miniFatSectors));
    putU32(out, difatSectors > 0 ? static_cast<quint32>(firstDifat) : kEndOfChain);
    putU32(out, static_cast<quint32>(difatSectors));
    for (int i = 0; i < kHeaderDifatEntries; ++i)
        putU32(out, i < fatSectors ? static_cast<quint32>(firstFat + i) : kFreeSector);
    Q_ASSERT(out.size() == kSectorSize);

    // Data: the stream, or the mini stream holding it in 64-byte sectors.
    out.append(content);
    padToSector(out);

    if (mini) {
        std::vector<quint32> miniFat(static_cast<size_t>(miniFatSectors) * kEntriesPerSector, kFreeSector);
        chain(miniFat, 0, miniSectors);
        for (quint32 e : miniFat)
            putU32(out, e);
    }

    // Directory: the root storage and the stream.
    const quint32 rootStart = mini ? 0 : kEndOfChain;
    const quint32 rootSize = mini ? static_cast<quint32>(miniSectors * kMiniSectorSize) : 0;
    const quint32 streamStart = size == 0 ? kEndOfChain : 0; // first sector, or first mini sector
    directoryEntry(out, QStringLiteral("Root Entry"), EntryType::Root, 1, rootStart, rootSize, true);
    directoryEntry(out, streamName, EntryType::Stream, kNoStream, streamStart, static_cast<quint32>(size), false);
    unusedEntry(out);
    unusedEntry(out);

    for (quint32 e : fat)
        putU32(out, e);

    // DIFAT sectors: the FAT sectors past the header's 109, then a link on.
    for (int d = 0; d < difatSectors; ++d) {
        for (int i = 0; i < kFatPerDifatSector; ++i) {
            const int fatIndex = kHeaderDifatEntries + d * kFatPerDifatSector + i;
            putU32(out, fatIndex < fatSectors ? static_cast<quint32>(firstFat + fatIndex) : kFreeSector);
        }
        putU32(out, d + 1 < difatSectors ? static_cast<quint32>(firstDifat + d + 1) : kEndOfChain);
    }
    Q_ASSERT(out.size() == (1 + firstDifat + difatSectors) * kSectorSize);
    return out;
}

} // namespace varnel::xls

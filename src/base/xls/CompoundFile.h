#pragma once
// An OLE2 compound file (version 3, 512-byte sectors) whose root storage
// holds a single stream, as an .xls file holds its "Workbook" stream.
#include <QByteArray>
#include <QString>

namespace varnel::xls {

class CompoundFile {
public:
    static constexpr int kSectorSize = 512;
    static constexpr int kMiniSectorSize = 64;
    static constexpr int kMiniStreamCutoff = 4096;
    static constexpr int kHeaderDifatEntries = 109;

    // The file bytes. A stream under 4,096 bytes is kept in the mini stream,
    // as the format requires (readers look for it there by its size); a
    // larger one in sectors of its own. More than 109 FAT sectors are listed
    // in DIFAT sectors. Throws VarnelError for an empty name or one over 31
    // characters.
    static QByteArray singleStream(const QString& streamName, const QByteArray& content);
};

} // namespace varnel::xls

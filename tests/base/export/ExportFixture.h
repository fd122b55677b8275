#pragma once
// The station database of the export tests, in process and through
// varnel-export: instruments by name, and a folder of the test's own for the
// workbooks.
#include <QDir>
#include <QTemporaryDir>

#include "base/storage/StorageFixture.h"

namespace varnel::test {

class ExportFixture : public StorageFixture {
protected:
    void instrument(const QString& productId, const QVariant& name)
    {
        db.query("INSERT INTO realtime_data (product_id, device_name) VALUES (?, ?)", {productId, name});
    }
    // Entries of the output folder: a failed export leaves none behind.
    QStringList outFolder() const { return QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries); }

    QTemporaryDir out;
};

} // namespace varnel::test

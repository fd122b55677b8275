#pragma once
// History rows for the history views' tests, written straight into his_data,
// and a station to show them.
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include "GuiFixture.h"
#include "export/HistoryExport.h"
#include "gui/Main.h"
#include "storage/StorageClock.h"
#include "support/TestDatabase.h"

namespace varnel::test {

// A normal report of `productId` at `time` (Unix seconds); `changes`
// replaces or adds columns. Returns the row id.
inline qlonglong addReport(const TestDatabase& db, const QString& productId, qint64 time,
                           const QVariantMap& changes = {})
{
    QVariantMap row{
        {QStringLiteral("product_id"), productId},
        {QStringLiteral("percent"), 50.0},
        {QStringLiteral("percent_status"), 0},
        {QStringLiteral("quality"), 935.8},
        {QStringLiteral("quality_status"), 0},
        {QStringLiteral("pressure"), 0.8},
        {QStringLiteral("pressure_status"), 0},
        {QStringLiteral("temperature"), -150.0},
        {QStringLiteral("temperature_status"), 0},
        {QStringLiteral("liquid_height"), 120},
        {QStringLiteral("signal"), 25},
        {QStringLiteral("time"), time},
        {QStringLiteral("create_time"), time},
    };
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    db.query(QStringLiteral("INSERT INTO his_data (%1) VALUES (%2)").arg(names.join(','), marks.join(',')), values);
    return db.scalar(QStringLiteral("SELECT max(id) FROM his_data")).toLongLong();
}

// An alarm report: the level is high.
inline qlonglong addAlarm(const TestDatabase& db, const QString& productId, qint64 time, QVariantMap changes = {})
{
    if (!changes.contains(QStringLiteral("percent_status")))
        changes.insert(QStringLiteral("percent_status"), 2);
    return addReport(db, productId, time, changes);
}

// Points HOME and the XDG folders into `home`, so the user's own desktop is
// never written.
inline void useTemporaryHome(const QTemporaryDir& home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qunsetenv("XDG_DESKTOP_DIR");
    QDir().mkpath(home.path() + QStringLiteral("/.config"));
}

// A station with normal instruments and its window, the storage's clock
// set to the fixture's for the queries' default range.
struct HistoryStation {
    GuiFixture f;
    qint64 now = f.clock.nowSeconds();
    Main* main = nullptr;

    explicit HistoryStation(const QStringList& productIds, const QSize& desktop = QSize(1366, 768))
    {
        storage::setClock(&f.clock);
        for (const QString& productId : productIds)
            f.addInstrument(GuiFixture::normalInstrument(productId, now));
        main = f.main(desktop);
    }
    ~HistoryStation() { storage::setClock(nullptr); }
    QDateTime nowTime() const { return QDateTime::fromSecsSinceEpoch(now); }
    // Where an export made now is written.
    QString exportPath() const
    {
        return HistoryExport::desktopFolder() + QLatin1Char('/') +
               HistoryExport::timestampFileName(QDateTime::fromMSecsSinceEpoch(f.clock.nowMs()));
    }
};

} // namespace varnel::test

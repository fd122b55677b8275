#include "storage/SchemaMigration.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "common/VarnelError.h"
#include "log/ErrorLog.h"
#include "storage/SqliteConnection.h"

namespace varnel::storage {

namespace {

// The station's schema steps.
//
// How to change the schema: never edit or remove a step that has shipped.
// Add a step with the next version that only adds: CREATE TABLE, CREATE
// [UNIQUE] INDEX, CREATE TRIGGER (whose body only inserts, into tables of
// figures the station derives from the site's rows), ALTER TABLE ... ADD
// COLUMN, or INSERT [OR IGNORE] rows (a new catalogue entry).
// Write "IF NOT EXISTS": a site's file copied from a newer database and
// stamped back must still migrate. Make the same change in resources/db/schema.sql and
// raise its "PRAGMA user_version" to the step's version: a new database and
// a migrated old one must end up alike (the migration test compares them).
// A new column needs a default that suits the rows already there, and an index
// on his_data takes seconds per million rows, which the station's start waits
// for. A change that would drop, rename or rewrite anything is not a
// migration: find an additive way. The one exception is the parameter
// catalogue (sysinfo_coap), which is the program's own data, not the site's:
// a step may correct its rows with UPDATE sysinfo_coap, as catalogue.sql
// now has them.
const std::vector<MigrationStep> kStationSteps = {
    // Version 1: the first versioned schema. Databases of the first release
    // carry no version (0) and already hold this schema; they are stamped.
    {1, {}},
    // Version 2: parameters go down in the width the instruments report them
    // in; in any other width an entry is misread and never confirmed.
    {2,
     {QStringLiteral("UPDATE sysinfo_coap SET value_format = 'B' WHERE uri IN ('g1', 'l8', 'p5')"),
      QStringLiteral("UPDATE sysinfo_coap SET value_format = 'I' WHERE uri IN ('v2', 's8')"),
      QStringLiteral("UPDATE sysinfo_coap SET value_format = 'f', col_type = 'float' WHERE uri = 'd2'")}},
    // Version 3: the alarm history's name search reads only the alarm rows of
    // the instruments it matches. A file that has the index already (copied
    // from a newer one and stamped back) keeps it.
    {3,
     {QStringLiteral("CREATE INDEX IF NOT EXISTS his_data_alarm_product_time ON his_data "
                     "(product_id, time, id, percent_status, pressure_status, temperature_status) "
                     "WHERE (percent_status NOT IN (0, 4) OR pressure_status NOT IN (0, 4) "
                     "OR temperature_status NOT IN (0, 4))")}},
    // Version 4: the tank inventory's daily figures, summed from his_data in
    // the background (src/base/inventory/InventoryLedger); the trigger marks
    // an instrument whose history lost a row, so its figures are summed again.
    {4,
     {QStringLiteral("CREATE TABLE IF NOT EXISTS inventory_day (product_id varchar NOT NULL, day int4 NOT NULL, "
                     "opening float, closing float, fall float NOT NULL DEFAULT 0, "
                     "refill_rise float NOT NULL DEFAULT 0, refills int4 NOT NULL DEFAULT 0, "
                     "refilled float NOT NULL DEFAULT 0, PRIMARY KEY (product_id, day)) WITHOUT ROWID"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS inventory_state (product_id varchar NOT NULL PRIMARY KEY, "
                     "threshold float NOT NULL, carry varchar NOT NULL, fed_id int8 NOT NULL DEFAULT 0) "
                     "WITHOUT ROWID"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS inventory_progress (id int4 NOT NULL PRIMARY KEY, "
                     "fed_id int8 NOT NULL)"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS inventory_stale (product_id varchar NOT NULL PRIMARY KEY)"),
      QStringLiteral("CREATE TRIGGER IF NOT EXISTS his_data_inventory_stale AFTER DELETE ON his_data BEGIN "
                     "INSERT OR IGNORE INTO inventory_stale (product_id) VALUES (OLD.product_id); END")}},
};

int lastVersion(const std::vector<MigrationStep>& steps)
{
    return steps.empty() ? 0 : steps.back().version;
}

int userVersion(SqliteConnection& db)
{
    const RecordList rows = db.run(QStringLiteral("PRAGMA user_version"), {});
    if (rows.isEmpty() || rows.front().isEmpty())
        throw VarnelError(QStringLiteral("the schema version cannot be read"));
    return rows.front().cbegin().value().toInt();
}

QString newerMessage(const QString& path, int found, int known)
{
    return QStringLiteral(
               "database %1 has schema version %2, newer than version %3 of this program: "
               "refusing to start (it was written by a newer station; install that version again)")
        .arg(path)
        .arg(found)
        .arg(known);
}

} // namespace

const std::vector<MigrationStep>& SchemaMigration::stationSteps()
{
    return kStationSteps;
}

int SchemaMigration::currentVersion()
{
    return lastVersion(kStationSteps);
}

namespace {

// A trigger runs later, on the site's own writes: its body may only insert
// (into the station's derived tables; checked by review), never delete or
// change a row.
bool insertsOnly(const QString& trigger)
{
    static const QRegularExpression body(QStringLiteral("\\bBEGIN\\b(.*)\\bEND\\s*;?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression insert(QStringLiteral("^\\s*INSERT\\s+(OR\\s+IGNORE\\s+)?INTO\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = body.match(trigger);
    if (!m.hasMatch())
        return false;
    const QStringList statements = m.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& statement : statements) {
        if (!statement.trimmed().isEmpty() && !insert.match(statement).hasMatch())
            return false;
    }
    return !statements.isEmpty();
}

} // namespace

void SchemaMigration::checkSteps(const std::vector<MigrationStep>& steps)
{
    // Anchored at the start, and a statement runs alone (the connection
    // refuses a second one), so nothing that drops, renames, deletes or
    // updates the site's own rows gets through.
    static const QRegularExpression additive(QStringLiteral("^\\s*(CREATE\\s+(TABLE|INDEX|UNIQUE\\s+INDEX)\\s"
                                                            "|ALTER\\s+TABLE\\s+\\S+\\s+ADD\\s"
                                                            "|INSERT\\s+(OR\\s+IGNORE\\s+)?INTO\\s"
                                                            "|UPDATE\\s+sysinfo_coap\\s+SET\\s)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trigger(QStringLiteral("^\\s*CREATE\\s+TRIGGER\\s"),
                                            QRegularExpression::CaseInsensitiveOption);
    int expected = 1;
    for (const MigrationStep& step : steps) {
        if (step.version != expected)
            throw VarnelError(
                QStringLiteral("schema step %1 out of order: version %2 expected").arg(step.version).arg(expected));
        for (const QString& sql : step.statements) {
            const bool adds = trigger.match(sql).hasMatch() ? insertsOnly(sql) : additive.match(sql).hasMatch();
            if (!adds)
                throw VarnelError(QStringLiteral("schema step %1 holds a statement that does not only add: %2")
                                      .arg(step.version)
                                      .arg(sql));
        }
        ++expected;
    }
}

SchemaMigration::Outcome SchemaMigration::migrate(const QString& dbPath, ErrorLog* log)
{
    return migrate(dbPath, kStationSteps, log);
}

SchemaMigration::Outcome SchemaMigration::migrate(const QString& dbPath, const std::vector<MigrationStep>& steps,
                                                  ErrorLog* log)
{
    checkSteps(steps);
    const int target = lastVersion(steps);
    // Opening would fail as well; this says what is wrong in words a
    // technician can act on.
    if (!QFileInfo(dbPath).isFile())
        throw VarnelError(QStringLiteral("database %1 is missing").arg(dbPath));

    SqliteConnection db(dbPath);
    Outcome out;
    out.from = out.to = userVersion(db);
    if (out.from > target)
        throw VarnelError(newerMessage(dbPath, out.from, target));
    if (out.from == target)
        return out;

    // The write lock is taken before the version is read again, so a second
    // station started at the same moment waits and then finds nothing to do.
    try {
        db.run(QStringLiteral("BEGIN IMMEDIATE"), {});
    } catch (const VarnelError& e) {
        throw VarnelError(QStringLiteral("database %1 cannot be migrated from schema version %2 to %3: %4")
                              .arg(dbPath)
                              .arg(out.from)
                              .arg(target)
                              .arg(e.message()));
    }
    // From here on a failure closes the connection inside the transaction,
    // which SQLite rolls back: the file stays at its old version, whole.
    out.from = out.to = userVersion(db);
    if (out.from > target)
        throw VarnelError(newerMessage(dbPath, out.from, target));
    if (out.from == target) {
        db.run(QStringLiteral("COMMIT"), {});
        return out;
    }
    for (const MigrationStep& step : steps) {
        if (step.version <= out.from)
            continue;
        for (const QString& sql : step.statements) {
            try {
                db.run(sql, {});
            } catch (const VarnelError& e) {
                throw VarnelError(QStringLiteral("database %1: schema step %2 failed, nothing was changed: %3")
                                      .arg(dbPath)
                                      .arg(step.version)
                                      .arg(e.message()));
            }
        }
    }
    // A pragma takes no bound values; the version is the program's own number.
    db.run(QStringLiteral("PRAGMA user_version = %1").arg(target), {});
    db.run(QStringLiteral("COMMIT"), {});
    out.to = target;
    if (log)
        log->infoLog(
            QStringLiteral("database %1 migrated from schema version %2 to %3").arg(dbPath).arg(out.from).arg(out.to));
    return out;
}

} // namespace varnel::storage

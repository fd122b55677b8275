#pragma once
// Brings bin/data.db to the schema this program needs, once at start-up and
// before any other part opens it. The database is a site's history: it is
// never replaced, and a migration only adds (tables, columns, indexes, rows),
// all of it in one transaction. The schema's version is SQLite's user_version.
#include <QString>
#include <QStringList>
#include <vector>

namespace varnel {
class ErrorLog;
}

namespace varnel::storage {

// One step: the statements that lead from schema version `version - 1` to
// `version`, one SQL statement per entry.
struct MigrationStep {
    int version = 0;
    QStringList statements;
};

class SchemaMigration {
public:
    // The station's own steps, oldest first; the last one's version is the
    // schema this program needs (resources/db/schema.sql stamps the same).
    static const std::vector<MigrationStep>& stationSteps();
    static int currentVersion();

    struct Outcome {
        int from = 0; // version found in the file
        int to = 0;   // version it has now; equal to `from` when nothing was done
    };

    // Runs the steps above the file's version in one transaction and stamps
    // the last one's version. Throws VarnelError, leaving the file as it was,
    // when the file is missing or cannot be opened or locked, a step fails, or
    // the file's version is newer than the last step. A migration that ran is
    // written to `log` as one line.
    static Outcome migrate(const QString& dbPath, ErrorLog* log = nullptr);
    static Outcome migrate(const QString& dbPath, const std::vector<MigrationStep>& steps, ErrorLog* log = nullptr);

    // Throws VarnelError unless the versions run 1, 2, 3... and every
    // statement is one of the additive forms.
    static void checkSteps(const std::vector<MigrationStep>& steps);
};

} // namespace varnel::storage

#pragma once
// A fresh station database for a test: <program dir>/bin/data.db built from
// resources/db/schema.sql and catalogue.sql of the source tree, plus direct
// access to it that does not go through the code under test.
//
// Helpers report SQL errors as test failures (ADD_FAILURE) and return empty
// results, so a broken statement in a test shows where it is.
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "common/Record.h"

namespace varnel::test {

class TempProgramDir;

class TestDatabase {
public:
    enum class Catalogue { Load, Skip };

    // Builds <dir>/bin/data.db, replacing any file there.
    explicit TestDatabase(const TempProgramDir& dir, Catalogue catalogue = Catalogue::Load);
    // Builds the database at an explicit path.
    explicit TestDatabase(const QString& dbPath, Catalogue catalogue = Catalogue::Load);

    // Opens an existing database file as it is (nothing is built).
    static TestDatabase open(const QString& dbPath);

    QString path() const { return m_path; }

    // Runs one or more statements without values.
    bool exec(const QString& sql) const;
    // Runs the shipped catalogue.sql on the database; false when it failed.
    bool loadCatalogue() const;
    // Runs one statement with bound values (QVariant: integer, real, text,
    // blob, null), returns its rows keyed by result column name.
    RecordList query(const QString& sql, const QVariantList& binds = {}) const;
    // `n` alarm reports (level low) of one instrument, one a second back from `newest`.
    void addAlarmRows(const QString& productId, int n, qlonglong newest) const;
    // First column of the first row (null QVariant when there is none).
    QVariant scalar(const QString& sql, const QVariantList& binds = {}) const;

    static QString schemaFile();
    static QString catalogueFile();

private:
    TestDatabase() = default;
    void build(Catalogue catalogue);
    QString m_path;
};

} // namespace varnel::test

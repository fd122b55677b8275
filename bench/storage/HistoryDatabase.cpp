#include "HistoryDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace varnel::bench {

namespace {

constexpr qint64 kYear = 365LL * 24 * 3600;

} // namespace

QString productId(int i)
{
    return QStringLiteral("20%1").arg(1000000 + i);
}

QByteArray readFile(const char* path)
{
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return f.readAll();
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const QByteArray& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n%s\n", err, sql.left(200).constData());
        std::exit(1);
    }
}

void generate(const QString& path, qint64 rows, qint64 end, const Interleave& interleave)
{
    const QString tmp = path + QStringLiteral(".tmp");
    for (const char* s : {"", "-wal", "-shm", "-journal"})
        QFile::remove(tmp + QLatin1String(s));
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(tmp).constData(), &db), db, "open");
    const QByteArray schema = readFile(VARNEL_SCHEMA_SQL);
    exec(db, schema);
    exec(db, readFile(VARNEL_CATALOGUE_SQL));

    // Load first, index afterwards: the indexes of the schema are dropped and rebuilt.
    QStringList indexes;
    const QRegularExpression createIndex(QStringLiteral("CREATE (UNIQUE )?INDEX (his_data\\w*) ON[^;]*;"),
                                         QRegularExpression::DotMatchesEverythingOption);
    auto it = createIndex.globalMatch(QString::fromUtf8(schema));
    while (it.hasNext()) {
        const auto m = it.next();
        indexes << m.captured(0);
        exec(db, QStringLiteral("DROP INDEX %1").arg(m.captured(2)).toUtf8());
    }
    // The bulk load bypasses the WAL; the shipped mode is restored at the end.
    exec(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144; BEGIN");

    sqlite3_stmt* rt = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO realtime_data (product_id, device_name, signal, percent, percent_status, "
                             "pressure, pressure_status, temperature, temperature_status, vessel_type, media, "
                             "update_time) VALUES (?, ?, 150, 50.0, 0, 0.8, 0, -150.0, 0, 0, 0, ?)",
                             -1, &rt, nullptr),
          db, "prepare realtime");
    for (int i = 0; i < kInstruments; ++i) {
        const QByteArray pid = productId(i).toUtf8();
        const QByteArray name = QStringLiteral("储罐%1").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(rt, 1, pid.constData(), pid.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(rt, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(rt, 3, end);
        check(sqlite3_step(rt), db, "insert realtime");
        sqlite3_reset(rt);
    }
    sqlite3_finalize(rt);

    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO his_data (id, product_id, percent, percent_status, quality, quality_status, "
                             "pressure, pressure_status, temperature, temperature_status, liquid_height, "
                             "acceleration_xyz, cnt, lng, lat, speed, signal, time, create_time) "
                             "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, '0,0,1', ?, '121.47', '31.23', 0.0, ?, ?, ?)",
                             -1, &st, nullptr),
          db, "prepare his_data");
    QByteArray pids[kInstruments];
    for (int i = 0; i < kInstruments; ++i)
        pids[i] = productId(i).toUtf8();
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const qint64 start = end - kYear;
    for (qint64 n = 0; n < rows; ++n) {
        // Reports arrive in time order, spread evenly over the year and the instruments.
        const qint64 t = start + (n * kYear) / rows;
        if (interleave)
            interleave(db, t);
        const int inst = static_cast<int>(n % kInstruments);
        const bool alarm = unit(rng) < 0.02;
        const int which = static_cast<int>(n % 3);
        // The next id, also when rows of the caller's come in between.
        sqlite3_bind_null(st, 1);
        sqlite3_bind_text(st, 2, pids[inst].constData(), pids[inst].size(), SQLITE_STATIC);
        sqlite3_bind_double(st, 3, 20.0 + unit(rng) * 70.0);
        sqlite3_bind_int(st, 4, alarm && which == 0 ? 2 : 0);
        sqlite3_bind_double(st, 5, 1000.0 + unit(rng) * 9000.0);
        sqlite3_bind_double(st, 6, 0.2 + unit(rng));
        sqlite3_bind_int(st, 7, alarm && which == 1 ? 1 : 0);
        sqlite3_bind_double(st, 8, -160.0 + unit(rng) * 10.0);
        sqlite3_bind_int(st, 9, alarm && which == 2 ? 132 : (n % 7 == 0 ? 4 : 0));
        sqlite3_bind_int(st, 10, 100 + static_cast<int>(n % 50));
        sqlite3_bind_int(st, 11, static_cast<int>(n & 0xFFFF));
        sqlite3_bind_int(st, 12, 100 + static_cast<int>(n % 100));
        sqlite3_bind_int64(st, 13, t);
        sqlite3_bind_int64(st, 14, t);
        check(sqlite3_step(st), db, "insert his_data");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (interleave)
        interleave(db, end);
    for (const QString& index : indexes)
        exec(db, index.toUtf8());
    // No ANALYZE: the shipped database has no statistics, so the planner here
    // must choose as it will on site.
    exec(db, QStringLiteral("CREATE TABLE bench_meta (rows int8, end_time int8); "
                            "INSERT INTO bench_meta VALUES (%1, %2); COMMIT; PRAGMA journal_mode = WAL;")
                 .arg(rows)
                 .arg(end)
                 .toUtf8());
    sqlite3_close(db);
    QFile::remove(path);
    QFile::rename(tmp, path);
}

qint64 cachedEnd(const QString& path, qint64 rows)
{
    if (!QFile::exists(path))
        return 0;
    sqlite3* db = nullptr;
    qint64 end = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT rows, end_time FROM bench_meta", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == rows)
            end = sqlite3_column_int64(st, 1);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return end;
}

qint64 ensureDatabase(const QString& path, qint64 rows, const InterleaveFor& interleave)
{
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    if (const qint64 end = cachedEnd(path, rows))
        return end;
    std::printf("generating %lld rows into %s ...\n", static_cast<long long>(rows), path.toUtf8().constData());
    std::fflush(stdout);
    const qint64 end = QDateTime::currentSecsSinceEpoch();
    generate(path, rows, end, interleave ? interleave(end) : Interleave{});
    return end;
}

} // namespace varnel::bench

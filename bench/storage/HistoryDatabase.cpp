#include "HistoryDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace varnel::bench {

const QString kTrendPid = QStringLiteral("201999000");

namespace {

// One option value: "--name value" or "--name=value"; argv keeps the rest.
bool takeOption(int& argc, char** argv, int& i, const char* name, QString* value)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(argv[i], name, n) != 0)
        return false;
    int used = 0;
    if (argv[i][n] == '=') {
        *value = QString::fromLocal8Bit(argv[i] + n + 1);
        used = 1;
    } else if (argv[i][n] == '\0' && i + 1 < argc) {
        *value = QString::fromLocal8Bit(argv[i + 1]);
        used = 2;
    } else {
        return false;
    }
    for (int k = i; k + used < argc; ++k)
        argv[k] = argv[k + used];
    argc -= used;
    --i;
    return true;
}

qint64 positive(const QString& text, const char* option)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < 1) {
        std::fprintf(stderr, "%s wants a positive whole number, not '%s'\n", option, qPrintable(text));
        std::exit(2);
    }
    return v;
}

// The trend instrument's reports, added in time order among the fleet's as a
// real instrument's lie in the table.
class TrendInstrument {
public:
    TrendInstrument(sqlite3* db, const HistoryShape& shape, qint64 end) : m_rows(shape.trendRows()), m_end(end)
    {
        exec(db, QStringLiteral("INSERT INTO realtime_data (product_id, device_name, signal, percent, "
                                "percent_status, pressure, pressure_status, temperature, temperature_status, "
                                "liquid_alarm, pressure_alarm, temperature_alarm, update_time) VALUES "
                                "('%1', '趋势罐', 150, 50.0, 0, 0.8, 0, -150.0, 0, '20,90', '0.30,1.60', "
                                "'-196,-120', %2)")
                     .arg(kTrendPid)
                     .arg(end)
                     .toUtf8());
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO his_data (product_id, percent, percent_status, quality, "
                                 "quality_status, pressure, pressure_status, temperature, "
                                 "temperature_status, liquid_height, signal, time, create_time) "
                                 "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 100, ?, ?)",
                                 -1, &m_st, nullptr),
              db, "prepare trend rows");
    }
    ~TrendInstrument() { sqlite3_finalize(m_st); }
    TrendInstrument(const TrendInstrument&) = delete;
    TrendInstrument& operator=(const TrendInstrument&) = delete;

    void addUpTo(sqlite3* db, qint64 upTo)
    {
        for (; m_next < m_rows && time(m_next) <= upTo; ++m_next)
            add(db, m_next);
    }

private:
    qint64 time(qint64 i) const { return m_end - HistoryShape::kTrendStepSeconds * (m_rows - 1 - i); }

    void add(sqlite3* db, qint64 i)
    {
        const bool levelFault = i % 5000 < 12;
        const double level = 88 - 72.0 * double(i % 1440) / 1440 + m_noise(m_rng);
        const bool pressureMissing = i % 7000 < 6;
        const double pressure = (i % 9973 == 0 ? 1.8 : 0.9 + 0.3 * std::sin(double(i) / 23.0)) + m_noise(m_rng) / 50;
        const double temperature = -155 + 5 * std::sin(double(i) / 72.0) + m_noise(m_rng);
        sqlite3_bind_text(m_st, 1, m_pid.constData(), m_pid.size(), SQLITE_STATIC);
        sqlite3_bind_double(m_st, 2, levelFault ? -32768 : level);
        sqlite3_bind_int(m_st, 3, levelFault ? 116 : (level <= 20 ? 1 : (level >= 90 ? 2 : 0)));
        sqlite3_bind_double(m_st, 4, levelFault ? -32768 : level * 225);
        sqlite3_bind_double(m_st, 5, pressureMissing ? -32768 : pressure);
        sqlite3_bind_int(m_st, 6, pressureMissing ? 120 : (pressure >= 1.6 ? 2 : 0));
        sqlite3_bind_double(m_st, 7, temperature);
        sqlite3_bind_int(m_st, 8, temperature >= -120 ? 2 : 0);
        sqlite3_bind_int(m_st, 9, levelFault ? -32768 : static_cast<int>(level * 3));
        sqlite3_bind_int64(m_st, 10, time(i));
        sqlite3_bind_int64(m_st, 11, time(i));
        check(sqlite3_step(m_st), db, "insert trend row");
        sqlite3_reset(m_st);
    }

    qint64 m_rows;
    qint64 m_end;
    qint64 m_next = 0;
    sqlite3_stmt* m_st = nullptr;
    QByteArray m_pid = kTrendPid.toUtf8();
    std::mt19937 m_rng{7};
    std::uniform_real_distribution<double> m_noise{-0.5, 0.5};
};

} // namespace

HistoryShape historyShape(int& argc, char** argv, const QString& defaultCacheRoot)
{
    HistoryShape shape;
    if (const char* env = std::getenv("VARNEL_BENCH_ROWS"))
        shape.rows = positive(QString::fromLocal8Bit(env), "VARNEL_BENCH_ROWS");
    for (int i = 1; i < argc; ++i) {
        QString v;
        if (takeOption(argc, argv, i, "--instruments", &v))
            shape.instruments = static_cast<int>(std::min<qint64>(positive(v, "--instruments"), 999000));
        else if (takeOption(argc, argv, i, "--rows", &v))
            shape.rows = positive(v, "--rows");
        else if (takeOption(argc, argv, i, "--span-days", &v))
            shape.spanDays = positive(v, "--span-days");
        else if (takeOption(argc, argv, i, "--dir", &v))
            shape.folder = QFileInfo(v).absoluteFilePath();
    }
    if (shape.folder.isEmpty())
        shape.folder = QStringLiteral("%1/%2x%3x%4d")
                           .arg(defaultCacheRoot)
                           .arg(shape.instruments)
                           .arg(shape.rows)
                           .arg(shape.spanDays);
    return shape;
}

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

void generate(const HistoryShape& shape, qint64 end)
{
    const QString path = shape.dbPath();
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
    std::vector<QByteArray> pids(static_cast<size_t>(shape.instruments));
    for (int i = 0; i < shape.instruments; ++i) {
        pids[size_t(i)] = productId(i).toUtf8();
        const QByteArray name = QStringLiteral("储罐%1").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(rt, 1, pids[size_t(i)].constData(), pids[size_t(i)].size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(rt, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(rt, 3, end);
        check(sqlite3_step(rt), db, "insert realtime");
        sqlite3_reset(rt);
    }
    sqlite3_finalize(rt);
    TrendInstrument trend(db, shape, end);

    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO his_data (id, product_id, percent, percent_status, quality, quality_status, "
                             "pressure, pressure_status, temperature, temperature_status, liquid_height, "
                             "acceleration_xyz, cnt, lng, lat, speed, signal, time, create_time) "
                             "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, '0,0,1', ?, '121.47', '31.23', 0.0, ?, ?, ?)",
                             -1, &st, nullptr),
          db, "prepare his_data");
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const qint64 span = shape.spanSeconds();
    const qint64 start = end - span;
    for (qint64 n = 0; n < shape.rows; ++n) {
        // Reports arrive in time order, spread evenly over the span and the instruments.
        const qint64 t = start + static_cast<qint64>((static_cast<long double>(n) * span) / shape.rows);
        trend.addUpTo(db, t);
        const size_t inst = static_cast<size_t>(n % shape.instruments);
        const bool alarm = unit(rng) < 0.02;
        const int which = static_cast<int>(n % 3);
        // The next id, also when rows of the trend instrument come in between.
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
    trend.addUpTo(db, end);
    for (const QString& index : indexes)
        exec(db, index.toUtf8());
    // No ANALYZE: the shipped database has no statistics, so the planner here
    // must choose as it will on site.
    exec(db, QStringLiteral("CREATE TABLE bench_meta (instruments int8, rows int8, span_days int8, end_time int8); "
                            "INSERT INTO bench_meta VALUES (%1, %2, %3, %4); COMMIT; PRAGMA journal_mode = WAL;")
                 .arg(shape.instruments)
                 .arg(shape.rows)
                 .arg(shape.spanDays)
                 .arg(end)
                 .toUtf8());
    sqlite3_close(db);
    QFile::remove(path);
    QFile::rename(tmp, path);
}

qint64 cachedEnd(const HistoryShape& shape)
{
    const QString path = shape.dbPath();
    if (!QFile::exists(path))
        return 0;
    sqlite3* db = nullptr;
    qint64 end = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT instruments, rows, span_days, end_time FROM bench_meta", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == shape.instruments &&
            sqlite3_column_int64(st, 1) == shape.rows && sqlite3_column_int64(st, 2) == shape.spanDays)
            end = sqlite3_column_int64(st, 3);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return end;
}

qint64 ensureDatabase(const HistoryShape& shape)
{
    QDir(shape.folder).mkpath(QStringLiteral("bin"));
    if (const qint64 end = cachedEnd(shape))
        return end;
    std::printf(
        "generating %lld rows of %d instruments over %lld days (and %lld of the trend instrument) into %s ...\n",
        static_cast<long long>(shape.rows), shape.instruments, static_cast<long long>(shape.spanDays),
        static_cast<long long>(shape.trendRows()), qPrintable(shape.dbPath()));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const qint64 end = QDateTime::currentSecsSinceEpoch();
    generate(shape, end);
    std::printf("generated in %.0f s, %.2f GB\n", timer.elapsed() / 1000.0, QFileInfo(shape.dbPath()).size() / 1e9);
    std::fflush(stdout);
    return end;
}

} // namespace varnel::bench

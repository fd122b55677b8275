// A thread's long-lived connection: every statement of the thread goes
// through one connection, and it follows the file when the database is
// replaced, deleted or damaged under it, without ever creating one.
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sqlite3.h>
#include <thread>

#include "StorageFixture.h"
#include "storage/DBUtil.h"
#include "storage/ThreadConnection.h"

namespace varnel::test {
namespace {

class ThreadConnectionTest : public StorageFixture {
protected:
    QString path() const { return db.path(); }

    // A complete database with one instrument of that name, put in place as
    // a restore does: written beside, the old -wal and -shm removed, renamed over.
    void restoreWith(const QString& name)
    {
        const QString copy = dir.file("/bin/restored.db");
        TestDatabase restored(copy);
        restored.query("INSERT INTO realtime_data (product_id, device_name) VALUES ('2000000001', ?)", {name});
        moveOver(copy);
    }
    void moveOver(const QString& file)
    {
        QFile::remove(path() + "-wal");
        QFile::remove(path() + "-shm");
        ASSERT_TRUE(::rename(QFile::encodeName(file).constData(), QFile::encodeName(path()).constData()) == 0);
    }
    // What the thread's statements read: the instrument's name, or "failed".
    QString nameRead() const
    {
        const RecordList rows = DBUtil::executeQuery("SELECT device_name FROM realtime_data");
        return rows.isEmpty() ? QStringLiteral("failed") : rows.first().value("device_name").toString();
    }
};

TEST_F(ThreadConnectionTest, OneConnectionServesTheThreadAndItsWalStays)
{
    db.query("INSERT INTO realtime_data (product_id, device_name) VALUES ('2000000001', 'A')");
    storage::ThreadConnection held(DBUtil::dbPath());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(nameRead(), "A");
        EXPECT_TRUE(DBUtil::insertOrUpdateOne("INSERT INTO device_auto_log (val) VALUES (?)", {i}));
        // As the only connection, a per-statement one would delete them on close.
        EXPECT_TRUE(QFile::exists(path() + "-wal"));
    }
    EXPECT_EQ(held.opens(), 1);
    // Written for others to see: each statement committed on its own.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_auto_log").toInt(), 5);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(ThreadConnectionTest, OtherThreadsKeepTheirOwnConnections)
{
    storage::ThreadConnection held(DBUtil::dbPath());
    EXPECT_EQ(DBUtil::executeQuery("SELECT 1 AS one").size(), 1);
    int elsewhere = -1;
    std::thread([&] {
        EXPECT_EQ(storage::ThreadConnection::forPath(DBUtil::dbPath()), nullptr);
        elsewhere = DBUtil::executeQuery("SELECT 1 AS one").size();
    }).join();
    EXPECT_EQ(elsewhere, 1);
    EXPECT_EQ(held.opens(), 1);
}

enum class Fault { RestoredCopy, Deleted, DamagedCopy };

struct FileFault {
    const char* name;
    Fault fault;
    const char* readDuring; // what the next statement reads while the fault lasts
    bool fileThereDuring;
};
void PrintTo(const FileFault& c, std::ostream* os)
{
    *os << c.name;
}

class FileFaultTest : public ThreadConnectionTest, public ::testing::WithParamInterface<FileFault> {
protected:
    void apply(Fault fault)
    {
        switch (fault) {
        case Fault::RestoredCopy:
            restoreWith("B");
            break;
        case Fault::Deleted:
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(path() + suffix);
            break;
        case Fault::DamagedCopy: {
            const QString junk = dir.file("/bin/junk.db");
            QFile f(junk);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, '\x5a'));
            f.close();
            moveOver(junk);
            break;
        }
        }
    }
};

TEST_P(FileFaultTest, TheConnectionFollowsTheFile)
{
    const FileFault& c = GetParam();
    db.query("INSERT INTO realtime_data (product_id, device_name) VALUES ('2000000001', 'A')");
    storage::ThreadConnection held(DBUtil::dbPath());
    ASSERT_EQ(nameRead(), "A");

    apply(c.fault);
    EXPECT_EQ(nameRead(), c.readDuring);
    EXPECT_EQ(QFileInfo(path()).isFile(), c.fileThereDuring);
    // A fault that lasts is met again at each statement, never made worse.
    EXPECT_EQ(nameRead(), c.readDuring);
    EXPECT_EQ(QFileInfo(path()).isFile(), c.fileThereDuring);

    restoreWith("C");
    EXPECT_EQ(nameRead(), "C");
    EXPECT_EQ(nameRead(), "C");
    const bool failed = QString(c.readDuring) == "failed";
    EXPECT_EQ(logLines().isEmpty(), !failed) << logLines().join("\n").toStdString();
}

const FileFault kFileFaults[] = {
    {"RestoredCopy", Fault::RestoredCopy, "B", true},
    {"Deleted", Fault::Deleted, "failed", false},
    {"DamagedCopy", Fault::DamagedCopy, "failed", true},
};

INSTANTIATE_TEST_SUITE_P(Storage, FileFaultTest, ::testing::ValuesIn(kFileFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThreadConnectionTest, LeavingAReplacedFileSparesTheWalOfTheNewOne)
{
    storage::ThreadConnection held(DBUtil::dbPath());
    ASSERT_TRUE(DBUtil::insertOrUpdateOne("INSERT INTO device_auto_log (val) VALUES ('old')"));
    restoreWith("B");

    // Another program writes to the new file and keeps its connection open:
    // its row lives in the new file's -wal until a checkpoint.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path()).constData(), &writer, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA wal_autocheckpoint = 0; INSERT INTO device_auto_log (val) VALUES ('new')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    // The held connection finds its file gone and lets go of it.
    EXPECT_EQ(nameRead(), "B");
    EXPECT_EQ(held.opens(), 2);
    EXPECT_TRUE(QFile::exists(path() + "-wal"));
    EXPECT_EQ(db.scalar("SELECT val FROM device_auto_log").toString(), "new");
    sqlite3_close(writer);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_auto_log").toInt(), 1);
}

} // namespace
} // namespace varnel::test

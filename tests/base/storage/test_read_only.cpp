// A database read where this account cannot write (a read-only mount): read
// as immutable, and a statement during which the file changed fails instead
// of handing over rows that may be torn.
#include <QDir>
#include <QFile>
#include <sys/mount.h>
#include <unistd.h>

#include "StorageFixture.h"
#include "storage/SqliteConnection.h"

namespace varnel::test {
namespace {

class ReadOnlyMountTest : public StorageFixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount";
        m_mount = dir.file(QStringLiteral("/ro"));
        QDir().mkpath(m_mount);
        const QByteArray bin = QFile::encodeName(dir.file(QStringLiteral("/bin")));
        const QByteArray at = QFile::encodeName(m_mount);
        if (::mount(bin.constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount here";
        if (::mount(nullptr, at.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            ::umount(at.constData());
            GTEST_SKIP() << "cannot make the mount read-only";
        }
        m_mounted = true;
        storage::setReadOnly(true);
    }
    void TearDown() override
    {
        storage::setReadOnly(false);
        if (m_mounted)
            ::umount(QFile::encodeName(m_mount).constData());
    }
    QString mountedDb() const { return m_mount + QStringLiteral("/data.db"); }

    QString m_mount;
    bool m_mounted = false;
};

TEST_F(ReadOnlyMountTest, ReadsWithoutLocksAndNoticesAChangeMeanwhile)
{
    db.addAlarmRows("2099", 5, kNow);
    struct Case {
        const char* what;
        bool writeMeanwhile;
        bool ok;
    } cases[] = {
        {"unchanged", false, true},
        {"written while read", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int rows = 0;
        const storage::StatementOutcome out = storage::eachOnce(
            mountedDb(), QStringLiteral("SELECT id FROM his_data ORDER BY id"), {}, [&](const Record&) {
                // A station starting meanwhile stores a report (and checkpoints).
                if (rows++ == 0 && c.writeMeanwhile)
                    db.addAlarmRows("2099", 1, kNow + 1);
                return true;
            });
        EXPECT_EQ(out.ok, c.ok) << out.error.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(out.error.contains("changed while it was read")) << out.error.toStdString();
        }
        EXPECT_FALSE(QFile::exists(mountedDb() + "-shm"));
    }
}

} // namespace
} // namespace varnel::test

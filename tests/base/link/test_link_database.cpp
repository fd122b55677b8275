// The running serial link thread with the real configuration lookup: every
// report is answered, with the pending value while the database holds one,
// whatever happens to the database file under the station (held by another
// program, replaced by a restored copy, deleted, damaged), and the link
// never creates a database of its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "common/AppPaths.h"
#include "link/InstrumentHandlers.h"
#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "support/FrameBuilder.h"
#include "support/HeldWriteLock.h"
#include "support/PtyFixture.h"
#include "support/RecordingCloudGateway.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using namespace varnel;

namespace {

constexpr quint32 kInstrument = 7654321;
const QString kProductId = QStringLiteral("207654321");
const QByteArray kS0Config = QByteArray::fromHex("733000000e10"); // "s0" = 3600

class LinkDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        dir.write("/conf/config.ini", QStringLiteral("[DEFAULT]\nmachex = 0a1b2c3d4e5f\n[DATA]\n"
                                                     "[SERVER]\nserial_port = %1\nbaudrate = 115200\n")
                                          .arg(pty.slavePath())
                                          .toUtf8());
        config = Settings::load(dir.file("/conf/config.ini"));
        errlog = std::make_unique<ErrorLog>(dir.file("/log/error.log"));
        ErrorLog::setInstance(errlog.get());
        datalog = std::make_unique<DataLog>(dir.file("/log/data.log"), QStringLiteral("D"), 1);
        fillWith(db, true);
        port = std::make_unique<SerialPort>(config.get(), &queue, &alarms, datalog.get(), errlog.get(),
                                            QStringLiteral("serialReader"));
        registerInstrumentHandlers(port->handlers(), &queue, errlog.get());
        port->start();
    }

    void TearDown() override
    {
        port->requestStop();
        port->wait();
        port.reset();
        ErrorLog::setInstance(nullptr);
    }

    static void fillWith(const test::TestDatabase& d, bool pending)
    {
        d.query("INSERT INTO realtime_data (product_id) VALUES (?)", {kProductId});
        if (pending)
            d.query(
                "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time) "
                "VALUES (0, ?, 's0', 'dataup_interval', '3600', '1', 1)",
                {kProductId});
    }

    QString path() const { return db.path(); }

    // A copy put in place as a restore does: built beside, renamed over.
    void replaceWith(bool pending)
    {
        const QString copy = dir.file("/bin/copy.db");
        fillWith(test::TestDatabase(copy), pending);
        moveOver(copy);
    }
    void moveOver(const QString& file)
    {
        for (const char* suffix : {"-wal", "-shm"})
            QFile::remove(path() + suffix);
        ASSERT_EQ(std::rename(QFile::encodeName(file).constData(), QFile::encodeName(path()).constData()), 0);
    }

    // Sends one report and checks the station's answer: 2.05 with the
    // pending value, or 2.04.
    void expectAnswer(bool withConfig, const char* when)
    {
        ++m_mid;
        test::Telemetry t;
        t.number = kInstrument;
        ASSERT_TRUE(pty.write(test::request('\x02', m_mid, "o2", test::telemetryPayload(t))));
        const QByteArray expected = withConfig ? test::reply("6045", m_mid, test::u32(kInstrument), kS0Config)
                                               : test::reply("6044", m_mid, test::u32(kInstrument));
        EXPECT_EQ(pty.waitForBytes(expected.size(), 3000).toHex(' ').toStdString(), expected.toHex(' ').toStdString())
            << when;
    }

    test::TempProgramDir dir;
    test::TestDatabase db{dir};
    test::CloudGatewayInstaller cloud{std::make_shared<test::RecordingCloudGateway>()};
    test::PtyFixture pty;
    std::unique_ptr<Settings> config;
    std::unique_ptr<ErrorLog> errlog;
    std::unique_ptr<DataLog> datalog;
    DataQueue queue;
    AlarmQueue alarms;
    std::unique_ptr<SerialPort> port;
    quint16 m_mid = 0x0100;
};

TEST_F(LinkDatabaseTest, EveryReportIsAnsweredWhateverHappensToTheFile)
{
    expectAnswer(true, "pending");
    EXPECT_TRUE(QFile::exists(path() + "-wal")) << "the link's connection stays open between reports";
    {
        test::HeldWriteLock held(path());
        ASSERT_TRUE(held.ok());
        expectAnswer(true, "write lock held by another program: the lookup only reads");
    }
    replaceWith(false);
    expectAnswer(false, "a restored copy with nothing pending");

    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path() + suffix);
    expectAnswer(false, "deleted");
    expectAnswer(false, "still deleted");
    EXPECT_FALSE(QFileInfo::exists(path())) << "no empty database under the station";

    dir.write("/bin/junk.db", QByteArray(8192, '\x5a'));
    moveOver(dir.file("/bin/junk.db"));
    expectAnswer(false, "damaged");

    replaceWith(true);
    expectAnswer(true, "restored with the value pending");

    EXPECT_EQ(queue.size(), 7u) << "every report went to processing";
    const QString log = QString::fromUtf8(dir.read("/log/error.log"));
    EXPECT_TRUE(log.contains("unable to open database file")) << log.toStdString();
    EXPECT_TRUE(log.contains("file is not a database")) << log.toStdString();
}

} // namespace

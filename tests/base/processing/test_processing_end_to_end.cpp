// One telemetry report from the concentrator's side of a pseudo-terminal
// through the serial link thread and the processing thread: history and
// realtime rows in the database, and the alarm-on command back on the line.
#include <gtest/gtest.h>

#include <memory>

#include "LogCapture.h"
#include "ProcessingFixture.h"
#include "gateway/CloudGateway.h"
#include "link/InstrumentHandlers.h"
#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "processing/handleDataThread.h"
#include "settings/Settings.h"
#include "support/FrameBuilder.h"
#include "support/PtyFixture.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// A 48-byte "o2" report as an instrument sends it.
QByteArray telemetryFrame(quint32 instrument, qint16 pressureThousandths)
{
    Telemetry t;
    t.number = instrument;
    t.sensorType = 3; // reed pipe, raw x 10
    t.level = 75;
    t.fill = 500; // 50.0 %
    t.pressure = pressureThousandths;
    t.temperature = -1500; // -150.0 degrees
    t.az = -1;
    t.cnt = 9;
    t.lat = 30.25;
    t.speed = 0.0f;
    t.signal = 0x1e;
    return varnel::test::telemetryFrame(0x4321, t);
}

TEST(ProcessingEndToEnd, ReportOnTheLineBecomesRowsAndTheAlarmCommand)
{
    PtyFixture pty;
    ASSERT_TRUE(pty.ok());
    TempProgramDir dir;
    TestDatabase db(dir);
    LogCapture capture;
    auto gateway = std::make_shared<RecordingGateway>();
    CloudGateway::install(gateway);
    dir.write(QStringLiteral("/conf/config.ini"),
              QStringLiteral("[DEFAULT]\nmachex = 0a1b2c3d4e5f\nversion = 2.1.0\ntemperature_model = LT2\n"
                             "lora_version = none\n[DATA]\nlora_check_result = -1\nmode = 0\n"
                             "[SERVER]\nserial_port = %1\nbaudrate = 115200\n")
                  .arg(pty.slavePath())
                  .toUtf8());
    auto config = Settings::load(dir.file(QStringLiteral("/conf/config.ini")));
    DataLog datalog(dir.file(QStringLiteral("/log/data.log")), QStringLiteral("D"), 1);

    const QString pid = QStringLiteral("203000");
    db.query(QStringLiteral("INSERT INTO realtime_data (product_id, product_version, vessel_type, vessel_diameter, "
                            "nominal_volume, media, dataup_interval, update_time, pressure_stand_full, "
                            "pressure_alarm, liquid_alarm, pressure_status, pressure_confirm, temperature_confirm, "
                            "percent_confirm) VALUES (?, 'LT200', 1, 2400, 1000, 0, 3600, strftime('%s','now') - 60, "
                            "1.6, '0.10,1.20', '10,90', 0, 0, 0, 0)"),
             {pid});

    DataQueue que;
    AlarmQueue aque;
    auto link = std::make_unique<SerialPort>(config.get(), &que, &aque, &datalog, capture.log(),
                                             QStringLiteral("serialReader"));
    registerInstrumentHandlers(link->handlers(), &que, capture.log());
    auto processing = std::make_unique<handleDataThread>(config.get(), &que, &aque, capture.log(),
                                                         QStringLiteral("handleData"));
    link->start();
    processing->start();

    ASSERT_TRUE(pty.write(telemetryFrame(3000, 1500))); // 1.5 MPa, above the 1.20 limit

    const bool stored = waitUntil(
        [&]() {
            return db.scalar(QStringLiteral("SELECT count(*) FROM his_data WHERE product_id = ?"), {pid}).toInt() ==
                       1 &&
                   db.scalar(QStringLiteral("SELECT pressure_confirm FROM realtime_data WHERE product_id = ?"), {pid})
                           .toInt() == 1;
        },
        15000);
    EXPECT_TRUE(stored) << capture.text().toStdString();

    // The alarm-on command: confirmable PUT "o3" with payload 01, any message id.
    QByteArray line;
    bool commanded = false;
    for (int i = 0; i < 50 && !commanded; ++i) {
        line += pty.readFor(200);
        for (int at = line.indexOf(QByteArray::fromHex("4003")); at >= 0 && !commanded;
             at = line.indexOf(QByteArray::fromHex("4003"), at + 1))
            commanded = line.mid(at + 4, 5) == QByteArray::fromHex("b26f33ff01");
    }
    EXPECT_TRUE(commanded) << line.toHex().toStdString();

    processing->requestStop();
    link->requestStop();
    EXPECT_TRUE(processing->wait(10000));
    EXPECT_TRUE(link->wait(10000));

    const RecordList his = db.query(QStringLiteral("SELECT * FROM his_data WHERE product_id = ?"), {pid});
    ASSERT_EQ(his.size(), 1);
    EXPECT_EQ(his[0].value(QStringLiteral("pressure_status")).toInt(), 2);
    EXPECT_EQ(his[0].value(QStringLiteral("liquid_height")).toInt(), 150);
    EXPECT_DOUBLE_EQ(his[0].value(QStringLiteral("quality")).toDouble(), 225.0);
    EXPECT_EQ(his[0].value(QStringLiteral("acceleration_xyz")).toString(), QStringLiteral("1,2,-1"));
    const RecordList rt = db.query(QStringLiteral("SELECT * FROM realtime_data WHERE product_id = ?"), {pid});
    ASSERT_EQ(rt.size(), 1);
    EXPECT_EQ(rt[0].value(QStringLiteral("pressure_status")).toInt(), 2);
    EXPECT_DOUBLE_EQ(rt[0].value(QStringLiteral("pressure")).toDouble(), 1.5);
    EXPECT_EQ(rt[0].value(QStringLiteral("up_numbers")).toInt(), 2);
    // The report went on to the cloud once, relabelled "05"; the instrument is
    // known with base data, so nothing was fetched.
    ASSERT_EQ(gateway->forwards().size(), 1);
    EXPECT_EQ(gateway->forwards()[0].mid(4, 4).toHex(), QByteArray("b23035ff"));
    EXPECT_TRUE(gateway->fetches().isEmpty());
    CloudGateway::install(nullptr);
}

} // namespace

// One telemetry report from the concentrator's side of a pseudo-terminal
// through the serial link thread and the processing thread: history and
// realtime rows in the database, and the alarm-on command back on the line.
#include <gtest/gtest.h>

#include <QtEndian>
#include <cstring>
#include <memory>

#include "LogCapture.h"
#include "ProcessingFixture.h"
#include "cloud/CloudGateway.h"
#include "link/InstrumentHandlers.h"
#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "processing/handleDataThread.h"
#include "settings/Settings.h"
#include "support/PtyFixture.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using namespace varnel;
using namespace varnel::test;

namespace {

template <typename T>
void appendBig(QByteArray& out, T v)
{
    uchar b[sizeof(T)];
    qToBigEndian(v, b);
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}

// A 48-byte "o2" report as an instrument sends it.
QByteArray telemetryFrame(quint32 instrument, qint16 pressureThousandths)
{
    QByteArray f = QByteArray::fromHex("40024321b26f32ff");
    appendBig<quint32>(f, instrument);
    f.append('\0');                     // not read
    f.append('\x03');                   // reed pipe, raw x 10
    appendBig<qint16>(f, 75);           // level reading
    appendBig<qint16>(f, 500);          // 50.0 %
    appendBig<qint16>(f, pressureThousandths);
    appendBig<qint16>(f, -1500);        // -150.0 degrees
    f.append("\x01\x02\xff", 3);        // acceleration
    appendBig<quint16>(f, 9);           // count
    double lng = 118.5, lat = 30.25;
    quint64 bits;
    std::memcpy(&bits, &lng, 8);
    appendBig<quint64>(f, bits);
    std::memcpy(&bits, &lat, 8);
    appendBig<quint64>(f, bits);
    float speed = 0.0f;
    quint32 sbits;
    std::memcpy(&sbits, &speed, 4);
    appendBig<quint32>(f, sbits);
    f.append('\x1e');                   // signal
    return f;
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

    ASSERT_TRUE(pty.write(telemetryFrame(3000, 1500)));  // 1.5 MPa, above the 1.20 limit

    const bool stored = waitUntil([&]() {
        return db.scalar(QStringLiteral("SELECT count(*) FROM his_data WHERE product_id = ?"), {pid}).toInt() == 1 &&
               db.scalar(QStringLiteral("SELECT pressure_confirm FROM realtime_data WHERE product_id = ?"), {pid})
                       .toInt() == 1;
    }, 15000);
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

#pragma once
// A processing thread over a fresh station database, with a manual clock, a
// recording cloud gateway and recorded window notifications.
#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "common/AlarmBoard.h"
#include "common/Clock.h"
#include "common/SafeQueue.h"
#include "processing/handleDataThread.h"
#include "settings/Settings.h"
#include "storage/StorageClock.h"
#include "support/RecordingCloudGateway.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

namespace varnel::test {

// The processing tests read the forwarded datagrams and the settings objects
// they came with as two lists.
class RecordingGateway : public RecordingCloudGateway {
public:
    QList<QByteArray> forwards() const { return datagrams(); }
    QList<Settings*> forwardConfigs() const
    {
        QList<Settings*> configs;
        for (const Forward& f : RecordingCloudGateway::forwards())
            configs.append(f.config);
        return configs;
    }
};

using Fields = std::vector<std::pair<const char*, QVariant>>;

class ProcessingFixture : public ::testing::Test {
protected:
    static constexpr qint64 T0 = 1700000000;

    ProcessingFixture()
        : clock(T0 * 1000), capture(&clock), db(dir), gateway(std::make_shared<RecordingGateway>()), installed(gateway)
    {
        // The board is process-wide; the judgement reads acknowledgements from it.
        AlarmBoard::instance().reset();
        storage::setClock(&clock);
        makeThread(QStringLiteral("LT2,T2"));
    }
    ~ProcessingFixture() override
    {
        thread.reset();
        storage::setClock(nullptr);
    }

    // temperature_model as written in the settings file ("" for none).
    void makeThread(const QString& temperatureModels, const QString& version = QStringLiteral("2.1.0"))
    {
        settings = Settings::fromText(
            QStringLiteral("[DEFAULT]\nversion = %1\ntemperature_model = %2\n").arg(version, temperatureModels),
            dir.file(QStringLiteral("/conf/config.ini")));
        thread = std::make_unique<handleDataThread>(settings.get(), &que, &aque, capture.log(),
                                                    QStringLiteral("handleData"), &clock);
        thread->setNotificationStarter([this](quint32 instrument, int alarm) {
            QMutexLocker lock(&notifyMutex);
            notifications.push_back({instrument, alarm});
        });
    }

    std::vector<std::pair<quint32, int>> takeNotifications()
    {
        QMutexLocker lock(&notifyMutex);
        return std::exchange(notifications, {});
    }

    std::vector<int> takeAlarmCommands()
    {
        std::vector<int> out;
        while (auto m = aque.tryTake())
            out.push_back(m->value(QStringLiteral("alarm")).toInt());
        return out;
    }

    // A realtime row with the given columns.
    void insertRealtime(const QString& productId, const Fields& fields)
    {
        QStringList columns{QStringLiteral("product_id")};
        QStringList marks{QStringLiteral("?")};
        QVariantList binds{productId};
        for (const auto& [column, value] : fields) {
            columns << QString::fromLatin1(column);
            marks << QStringLiteral("?");
            binds << value;
        }
        db.query(QStringLiteral("INSERT INTO realtime_data (%1) VALUES (%2)")
                     .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                 binds);
    }

    Record realtime(const QString& productId) const
    {
        const RecordList rows = db.query(QStringLiteral("SELECT * FROM realtime_data WHERE product_id = ?"),
                                         {productId});
        return rows.isEmpty() ? Record() : rows.first();
    }

    RecordList history(const QString& productId) const
    {
        return db.query(QStringLiteral("SELECT * FROM his_data WHERE product_id = ? ORDER BY id"), {productId});
    }

    // A telemetry report as the o2 handler builds it; `overrides` set fields
    // by their record names (an invalid value drops the level reading).
    static TelemetryReport telemetry(const QString& productId, qint64 time, const Fields& overrides = {})
    {
        TelemetryReport r;
        r.productId = productId;
        r.levelSensorType = 2;
        r.levelSensorValue = 1000;
        r.percent = 50.0;
        r.pressure = 0.5;
        r.temperature = -150.0;
        r.accelerationXyz = QStringLiteral("0,1,-1");
        r.cnt = 7;
        r.lng = QStringLiteral("118.5");
        r.lat = QStringLiteral("30.25");
        r.speed = 0.0;
        r.signal = 21;
        r.time = time;
        for (const auto& [key, value] : overrides) {
            const QLatin1String k(key);
            if (k == QLatin1String("l_sensor_type"))
                r.levelSensorType = value.toInt();
            else if (k == QLatin1String("l_sensor_val"))
                r.levelSensorValue = value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
            else if (k == QLatin1String("percent"))
                r.percent = value.toDouble();
            else if (k == QLatin1String("pressure"))
                r.pressure = value.toDouble();
            else if (k == QLatin1String("temperature"))
                r.temperature = value.toDouble();
            else if (k == QLatin1String("speed"))
                r.speed = value.toDouble();
            else if (k == QLatin1String("cnt"))
                r.cnt = value.toInt();
            else if (k == QLatin1String("lng"))
                r.lng = value.toString();
            else if (k == QLatin1String("lat"))
                r.lat = value.toString();
            else
                ADD_FAILURE() << "no telemetry field " << key;
        }
        return r;
    }

    // Compares stored values: numbers by value, text as text, null as null.
    static ::testing::AssertionResult same(const char* column, const QVariant& actual, const QVariant& expected)
    {
        const bool actualNull = !actual.isValid() || actual.isNull();
        const bool expectedNull = !expected.isValid() || expected.isNull();
        bool ok;
        if (expectedNull || actualNull) {
            ok = expectedNull == actualNull;
        } else if (expected.userType() == QMetaType::QString) {
            ok = actual.toString() == expected.toString();
        } else {
            bool a = false;
            const double av = actual.toDouble(&a);
            ok = a && av == expected.toDouble();
        }
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << column << ": got '" << actual.toString().toStdString() << "'" << (actualNull ? " (null)" : "")
               << ", want '" << expected.toString().toStdString() << "'" << (expectedNull ? " (null)" : "");
    }

    ManualClock clock;
    TempProgramDir dir;
    LogCapture capture;
    TestDatabase db;
    std::shared_ptr<RecordingGateway> gateway;
    CloudGatewayInstaller installed;
    std::unique_ptr<Settings> settings;
    DataQueue que;
    AlarmQueue aque;
    std::unique_ptr<handleDataThread> thread;
    QMutex notifyMutex;
    std::vector<std::pair<quint32, int>> notifications;
};

} // namespace varnel::test

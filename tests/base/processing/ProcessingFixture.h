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
#include "cloud/CloudGateway.h"
#include "common/Clock.h"
#include "common/SafeQueue.h"
#include "processing/handleDataThread.h"
#include "settings/Settings.h"
#include "storage/StorageClock.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

namespace varnel::test {

class RecordingGateway : public CloudGateway {
public:
    void forward(const QByteArray& datagram, ErrorLog*, Settings* config) override
    {
        QMutexLocker lock(&m_mutex);
        m_forwards.append(datagram);
        m_forwardConfigs.append(config);
    }
    void fetchBaseData(const QString& productId, ErrorLog*) override
    {
        if (onFetch)
            onFetch();
        QMutexLocker lock(&m_mutex);
        m_fetches.append(productId);
    }
    // Called, on the caller's thread, when a base-data fetch starts.
    std::function<void()> onFetch;
    void startResend(ErrorLog*) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_resends;
    }
    QVector<QByteArray> forwards() const { QMutexLocker lock(&m_mutex); return m_forwards; }
    QVector<Settings*> forwardConfigs() const { QMutexLocker lock(&m_mutex); return m_forwardConfigs; }
    QStringList fetches() const { QMutexLocker lock(&m_mutex); return m_fetches; }
    int resends() const { QMutexLocker lock(&m_mutex); return m_resends; }

private:
    mutable QMutex m_mutex;
    QVector<QByteArray> m_forwards;
    QVector<Settings*> m_forwardConfigs;
    QStringList m_fetches;
    int m_resends = 0;
};

using Fields = std::vector<std::pair<const char*, QVariant>>;

class ProcessingFixture : public ::testing::Test {
protected:
    static constexpr qint64 T0 = 1700000000;

    ProcessingFixture()
        : clock(T0 * 1000), capture(&clock), db(dir), gateway(std::make_shared<RecordingGateway>())
    {
        storage::setClock(&clock);
        CloudGateway::install(gateway);
        makeThread(QStringLiteral("LT2,T2"));
    }
    ~ProcessingFixture() override
    {
        thread.reset();
        CloudGateway::install(nullptr);
        storage::setClock(nullptr);
    }

    // temperature_model as written in the settings file ("" for none).
    void makeThread(const QString& temperatureModels, const QString& version = QStringLiteral("2.1.0"))
    {
        settings = Settings::fromText(QStringLiteral("[DEFAULT]\nversion = %1\ntemperature_model = %2\n")
                                          .arg(version, temperatureModels),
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
        const RecordList rows =
            db.query(QStringLiteral("SELECT * FROM realtime_data WHERE product_id = ?"), {productId});
        return rows.isEmpty() ? Record() : rows.first();
    }

    RecordList history(const QString& productId) const
    {
        return db.query(QStringLiteral("SELECT * FROM his_data WHERE product_id = ? ORDER BY id"), {productId});
    }

    // A telemetry record as the o2 handler builds it.
    static Record telemetry(const QString& productId, qint64 time, const Fields& overrides = {})
    {
        Record r{
            {QStringLiteral("uri"), QStringLiteral("o2")},
            {QStringLiteral("product_id"), productId},
            {QStringLiteral("l_sensor_type"), 2},
            {QStringLiteral("l_sensor_val"), 1000},
            {QStringLiteral("percent"), 50.0},
            {QStringLiteral("pressure"), 0.5},
            {QStringLiteral("temperature"), -150.0},
            {QStringLiteral("acceleration_xyz"), QStringLiteral("0,1,-1")},
            {QStringLiteral("cnt"), 7},
            {QStringLiteral("lng"), QStringLiteral("118.5")},
            {QStringLiteral("lat"), QStringLiteral("30.25")},
            {QStringLiteral("speed"), 0.0},
            {QStringLiteral("signal"), 21},
            {QStringLiteral("time"), time},
        };
        for (const auto& [key, value] : overrides) {
            if (value.isValid())
                r.insert(QString::fromLatin1(key), value);
            else
                r.remove(QString::fromLatin1(key));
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
        return ::testing::AssertionFailure() << column << ": got '" << actual.toString().toStdString() << "'"
                                             << (actualNull ? " (null)" : "") << ", want '"
                                             << expected.toString().toStdString() << "'"
                                             << (expectedNull ? " (null)" : "");
    }

    ManualClock clock;
    TempProgramDir dir;
    LogCapture capture;
    TestDatabase db;
    std::shared_ptr<RecordingGateway> gateway;
    std::unique_ptr<Settings> settings;
    DataQueue que;
    AlarmQueue aque;
    std::unique_ptr<handleDataThread> thread;
    QMutex notifyMutex;
    std::vector<std::pair<quint32, int>> notifications;
};

} // namespace varnel::test

// Every parameter of the shipped catalogue goes all the way round: queued as
// the pages queue it, delivered in a 2.05, read back in the width in which the
// instrument reports that parameter, reported as the instrument would, and
// closed with "3" by the processing of that report.
#include <QHash>

#include "StorageFixture.h"
#include "link/ParameterReportTable.h"
#include "processing/handleDataThread.h"
#include "settings/Settings.h"
#include "storage/DBSqlHandle.h"
#include "support/FrameBuilder.h"

namespace varnel::test {
namespace {

const QString kPid = QStringLiteral("20305419896");
constexpr quint32 kNumber = 305419896;

// A value an operator could type for each parameter whose value is not a
// single number; single numbers take one by their catalogue letter.
const QHash<QString, QString>& listSamples()
{
    static const QHash<QString, QString> samples{
        {"l6", "10,90"},
        {"p4", "0.1,1.6"},
        {"t4", "-40,60"},
        {"p13", "0.10,1.6"},
        {"p2", "1,2,65535"},
        {"p10", "100,200,300"},
        {"t2", "1,2,3,4"},
        {"c1", "12.34,56.78,0.05"},
        {"d3", "1,2.5,3,4,0.1234"},
        {"i0", "10.0.0.1:5683"},
        {"i1", "10.0.0.5"},
        {"k1", "tank-7 north"},
        {"01", "01"},
    };
    return samples;
}

QString sampleFor(const QString& uri, const QString& format)
{
    if (listSamples().contains(uri))
        return listSamples().value(uri);
    if (format == QLatin1String("B"))
        return QStringLiteral("200");
    if (format == QLatin1String("H"))
        return QStringLiteral("3600");
    if (format == QLatin1String("I"))
        return QStringLiteral("70000"); // does not fit 16 bits
    if (format == QLatin1String("f"))
        return QStringLiteral("1.2"); // not exact in single precision
    return QString();
}

// Parameters that no instrument report carries: a value for them can be sent
// but never confirmed.
bool reportedByInstruments(const QString& uri)
{
    return uri == QLatin1String("01") || findParameterReport(uri) != nullptr;
}

class ConfigLoopTest : public StorageFixture {
protected:
    ConfigLoopTest()
        : config(Settings::fromText(QStringLiteral("[DEFAULT]\ntemperature_model = LT2\nversion = 2.1.0\n"
                                                   "[DATA]\nalarm_alert_number = \n")))
    {
        processing = std::make_unique<handleDataThread>(config.get(), &data, &alarms, log.get(), QStringLiteral("loop"),
                                                        &clock);
        db.query("INSERT INTO realtime_data (product_id, device_name, media) VALUES (?, 'T1', 6)", {kPid});
    }

    // The instrument's report of what it was sent, through the link's handler
    // and the processing thread's handling of parameter reports.
    void reportBack(const QString& uri, const QByteArray& valueBytes)
    {
        const ParameterReport* row = findParameterReport(uri);
        ASSERT_NE(row, nullptr);
        QByteArray payload = u32(kNumber);
        if (uri == QLatin1String("i0")) {
            payload.append('\x01'); // the user addresses were taken
        } else if (row->field == ValueField::Text && row->count > 0) {
            ASSERT_LE(valueBytes.size(), row->count);
            payload.append(valueBytes + QByteArray(row->count - valueBytes.size(), '\0'));
        } else if (row->field == ValueField::Text) {
            payload.append(valueBytes);
        } else {
            // The instrument reads its own width: anything else is misread.
            ASSERT_EQ(valueBytes.size(), row->bytesNeeded() - 4) << "delivered in another width";
            payload.append(valueBytes);
        }
        ASSERT_TRUE(handleParameterReport(*row, payload, &data, log.get()).isAccepted());
        const std::optional<InstrumentReport> report = data.tryTake();
        ASSERT_TRUE(report.has_value());
        processing->handleConfig(handleDataThread::lookupRealtimeRow(kPid), std::get<ParameterValueReport>(*report));
    }

    std::unique_ptr<Settings> config;
    DataQueue data;
    AlarmQueue alarms;
    std::unique_ptr<handleDataThread> processing;
};

TEST_F(ConfigLoopTest, EveryCatalogueParameterIsConfirmedByTheReportOfWhatWasSent)
{
    const RecordList catalogue = db.query("SELECT uri, col_name, value_format FROM sysinfo_coap ORDER BY sort");
    ASSERT_GT(catalogue.size(), 40);
    int closed = 0;
    for (const Record& row : catalogue) {
        const QString uri = row.value("uri").toString();
        const QString colName = row.value("col_name").toString();
        const QString format = row.value("value_format").toString();
        SCOPED_TRACE(QStringLiteral("%1 %2 '%3'").arg(uri, colName, format).toStdString());
        const QString typed = sampleFor(uri, format);
        if (typed.isEmpty() || DBSqlHandle::configValueProblem(uri, typed)) {
            // Nothing of it can be sent: the pages refuse it.
            EXPECT_TRUE(format.isEmpty() || format == QLatin1String("text")) << "no sample for this parameter";
            continue;
        }
        if (!reportedByInstruments(uri))
            continue;

        db.exec("DELETE FROM device_config_log");
        ASSERT_TRUE(DBSqlHandle::inserConfigLog(
            {Record{{"product_id", kPid}, {"uri", uri}, {"col_name", colName}, {"val", typed}}}));
        const std::optional<DownConfig> config = DBSqlHandle::getDownConfig(kPid);
        ASSERT_TRUE(config.has_value());
        const QByteArray* bytes = &config->bytes;
        QByteArray uriField = uri.toLatin1();
        uriField.append(QByteArray(4 - uriField.size(), '\0'));
        ASSERT_EQ(bytes->left(4), uriField);

        if (uri != QLatin1String("01")) // a restart is done when it is handed over
            reportBack(uri, bytes->mid(4));
        const Record entry = db.query("SELECT status, end_time, val FROM device_config_log").value(0);
        EXPECT_EQ(entry.value("status").toString(), "3")
            << "pending text " << entry.value("val").toString().toStdString();
        EXPECT_FALSE(entry.value("end_time").isNull());
        EXPECT_FALSE(DBSqlHandle::getDownConfig(kPid).has_value()) << "delivered again after confirmation";
        ++closed;
    }
    EXPECT_GE(closed, 40);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM device_auto_log").toInt(), 0);
}

} // namespace
} // namespace varnel::test

#pragma once
// A station beside a real test cloud on loopback: a program directory with a
// fresh database, an error log, a settings file pointing at the server, and
// the server itself.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

#include "common/Clock.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "support/CloudServerProcess.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

namespace varnel::test {

class CloudLinkTest : public ::testing::Test {
protected:
    static constexpr qint64 kNow = 1700000000;
    static inline const QString kMachex = QStringLiteral("a1b2c3d4e5f6");
    static inline const QString kVersion = QStringLiteral("2.0.0");

    void SetUp() override;
    void TearDown() override;

    // The CoAP face alone, answering by `script`.
    static CloudServerProcess::Options coapOnly(const QString& script)
    {
        CloudServerProcess::Options o;
        o.https = false;
        o.script = script;
        return o;
    }
    // Starts the server and writes + loads the settings file (made the shared object).
    void startCloud(const CloudServerProcess::Options& options = {});
    // The settings file text for this server; `url` overrides the URL section's extra keys.
    QString settingsText(const QString& urlKeys) const;
    void loadSettings(const QString& text);

    QString errorLogText() const;
    QStringList errorLogLines() const;

    // A forwarded telemetry report: 64 bytes, "05", the gateway's machex at the end.
    static QByteArray telemetryDatagram(quint32 instrument, quint16 messageId, quint8 fill = 0);

    TempProgramDir dir;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ErrorLog> errlog;
    ManualClock clock{kNow * 1000};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<CloudServerProcess> cloud;
};

} // namespace varnel::test

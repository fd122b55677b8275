#pragma once
// A fresh station database in a temporary program directory, with the error
// log, the storage clock and the cloud gateway replaced by test doubles.
#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

#include "common/Clock.h"
#include "log/ErrorLog.h"
#include "storage/StorageClock.h"
#include "support/RecordingCloudGateway.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

namespace varnel::test {

class StorageFixture : public ::testing::Test {
protected:
    // 2024-03-10 08:00:00 UTC
    static constexpr qint64 kNow = 1710057600;

    StorageFixture()
        : db(dir), clock(kNow * 1000),
          log(std::make_unique<ErrorLog>(dir.file(QStringLiteral("/log/error.log")), &clock)),
          gateway(std::make_shared<RecordingCloudGateway>()), installed(gateway)
    {
        ErrorLog::setInstance(log.get());
        storage::setClock(&clock);
    }
    ~StorageFixture() override
    {
        if (HasFailure())
            std::cerr << "error log:\n" << logLines().join("\n").toStdString() << "\n";
        storage::setClock(nullptr);
        ErrorLog::setInstance(nullptr);
    }

    // Lines of log/error.log written so far, without their time stamps.
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& line : dir.readLines(QStringLiteral("/log/error.log"))) {
            const int cut = line.indexOf(QStringLiteral(" - "));
            lines << (cut >= 0 ? line.mid(cut + 3) : line);
        }
        return lines;
    }
    int logLineCount() const { return logLines().size(); }

    TempProgramDir dir;
    TestDatabase db;
    ManualClock clock;
    std::unique_ptr<ErrorLog> log;
    std::shared_ptr<RecordingCloudGateway> gateway;
    CloudGatewayInstaller installed;
};

} // namespace varnel::test

#pragma once
// A complete program directory for one GUI test: style sheet and images of the
// source tree, a settings file, an error log and a fresh database, plus a
// manual clock. Builds the main window on demand.
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "common/Clock.h"
#include "common/SafeQueue.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

namespace varnel {
class ErrorLog;
class Main;
class Settings;
} // namespace varnel

namespace varnel::test {

class GuiFixture {
public:
    GuiFixture();
    ~GuiFixture();

    // Inserts a realtime_data row; unset columns keep their defaults.
    void addInstrument(const QVariantMap& columns);
    // A realtime_data row that is online, normal and named.
    static QVariantMap normalInstrument(const QString& productId, qint64 updateTime);
    QVariant column(const QString& productId, const QString& name) const;

    // Builds the main window (not shown) for the given desktop size.
    Main* main(const QSize& desktop = QSize(800, 600));
    // Destroys the main window built by main(), as the end of the program does.
    void destroyMain();

    QString openAlarmList() const;
    QStringList errorLines() const;

    TempProgramDir dir;
    ManualClock clock{1700000000000LL};
    AlarmQueue que;
    std::unique_ptr<ErrorLog> log;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TestDatabase> db;

private:
    std::unique_ptr<Main> m_main;
};

} // namespace varnel::test

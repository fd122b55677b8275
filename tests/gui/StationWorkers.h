#pragma once
// The station's two worker threads, the serial link and the processing, on
// the port a GUI fixture's settings are given, started as the program starts
// them; stopped and waited for when destroyed. For the tests and benchmarks
// that run the main window against a line.
#include <QString>
#include <memory>

#include "common/SafeQueue.h"

namespace varnel {
class DataLog;
class SerialPort;
class handleDataThread;
} // namespace varnel

namespace varnel::test {

class GuiFixture;

class StationWorkers {
public:
    // Popups::None: an alarm opens no popup (a window that is not shown).
    enum class Popups { Shown, None };
    StationWorkers(GuiFixture& f, const QString& port, Popups popups = Popups::Shown);
    ~StationWorkers();
    StationWorkers(const StationWorkers&) = delete;
    StationWorkers& operator=(const StationWorkers&) = delete;

private:
    DataQueue m_data;
    std::unique_ptr<DataLog> m_dataLog;
    std::unique_ptr<SerialPort> m_link;
    std::unique_ptr<handleDataThread> m_processing;
};

} // namespace varnel::test

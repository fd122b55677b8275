#include "StationWorkers.h"

#include "GuiFixture.h"
#include "link/InstrumentHandlers.h"
#include "link/SerialPort.h"
#include "log/DataLog.h"
#include "processing/handleDataThread.h"
#include "settings/Settings.h"

namespace varnel::test {

StationWorkers::StationWorkers(GuiFixture& f, const QString& port, Popups popups)
{
    f.settings->set("SERVER", "serial_port", port);
    f.settings->set("DEFAULT", "lora_version", "none");
    f.settings->set("DEFAULT", "temperature_model", "");
    f.settings->writeBack();
    m_dataLog = std::make_unique<DataLog>(f.dir.file("/log/data.log"), QStringLiteral("D"), 1);
    m_link = std::make_unique<SerialPort>(f.settings.get(), &m_data, &f.que, m_dataLog.get(), f.log.get(),
                                          QStringLiteral("serialReader"));
    registerInstrumentHandlers(m_link->handlers(), &m_data, f.log.get());
    m_processing = std::make_unique<handleDataThread>(f.settings.get(), &m_data, &f.que, f.log.get(),
                                                      QStringLiteral("handleData"));
    if (popups == Popups::None)
        m_processing->setNotificationStarter([](quint32, int) {});
    m_link->start();
    m_processing->start();
}

StationWorkers::~StationWorkers()
{
    m_processing->requestStop();
    m_link->requestStop();
    m_processing->wait(15000);
    m_link->wait(15000);
}

} // namespace varnel::test

#include "cloud/CloudTask.h"

#include <system_error>
#include <thread>

#include "cloud/CloudFailure.h"
#include "log/ErrorLog.h"

namespace varnel::cloudtask {

bool startDetached(std::function<void()> body, QString* why)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::exception& e) {
        if (why)
            *why = QString::fromLocal8Bit(e.what());
    }
    return false;
}

void runLogged(ErrorLog* errlog, const std::function<void()>& body)
{
    try {
        body();
    } catch (const CloudFailure& f) {
        f.log(errlog);
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(errlog, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        VARNEL_ERRLOG(errlog, QStringLiteral("unknown failure"));
    }
}

} // namespace varnel::cloudtask

#include "cloud/CloudTask.h"

#include <system_error>
#include <thread>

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

} // namespace varnel::cloudtask

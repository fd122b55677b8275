#include "log/Logged.h"

#include <exception>

#include "common/VarnelError.h"
#include "log/ErrorLog.h"

namespace varnel {

bool runLogged(ErrorLog* errlog, const char* file, int line, const QString& context, const std::function<void()>& body)
{
    QString message;
    try {
        body();
        return true;
    } catch (const VarnelError& e) {
        message = e.message();
        if (e.file()) {
            file = e.file();
            line = e.line();
        }
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("unknown failure");
    }
    if (errlog)
        errlog->errorLog(file, line, context.isEmpty() ? message : context + QStringLiteral(": ") + message);
    return false;
}

} // namespace varnel

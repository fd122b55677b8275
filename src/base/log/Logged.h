#pragma once
// One way to catch and log a unit of work (an item, a timer, a handler, a
// cloud thread's task): whatever it throws becomes one error-log line, named
// after the place it was thrown where the failure carries it (VARNEL_FAIL),
// else after the caller, and goes no further.
#include <QString>
#include <functional>

namespace varnel {

class ErrorLog;

// Runs `body`; true when it returned normally. A failure is written to
// `errlog` (null: not logged) as "<context>: <message>", or the message
// alone when `context` is empty.
bool runLogged(ErrorLog* errlog, const char* file, int line, const QString& context, const std::function<void()>& body);

} // namespace varnel

#define VARNEL_RUN_LOGGED(errlog, context, ...)                                                                        \
    ::varnel::runLogged((errlog), __FILE__, __LINE__, (context), __VA_ARGS__)

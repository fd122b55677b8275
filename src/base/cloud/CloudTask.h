#pragma once
// What every cloud thread does around its own work: it runs detached (never
// joined), and no failure ever leaves it: its work runs under
// VARNEL_RUN_LOGGED (log/Logged.h), so each one goes to its error log.
#include <QString>
#include <functional>

namespace varnel {

namespace cloudtask {

// Runs `body` on a detached thread of its own. False, with `why` set, when no
// thread could be started; `body` has not run then.
bool startDetached(std::function<void()> body, QString* why);

// Runs task->run() on a detached thread, then deletes the task (which must
// come from new). False, with `why` set, when no thread could be started: the
// task is still the caller's then.
template <typename Task>
bool startOwned(Task* task, QString* why)
{
    return startDetached(
        [task] {
            task->run();
            delete task;
        },
        why);
}

} // namespace cloudtask
} // namespace varnel

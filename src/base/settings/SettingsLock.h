#pragma once
// The one process-wide settings lock. It covers every settings object: reads,
// changes, write-backs and the loading of private copies. Recursive, so a holder
// may call Settings methods (which lock too). Never hold it while waiting for
// anything else (queue, port, network, dialog).
#include <QMutexLocker>
#include <QRecursiveMutex>

namespace varnel {

QRecursiveMutex& settingsLock();

class SettingsLocker {
public:
    SettingsLocker() : m_locker(&settingsLock()) {}

private:
    QMutexLocker m_locker;
};

} // namespace varnel

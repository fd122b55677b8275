#include "settings/SettingsLock.h"

namespace varnel {

QRecursiveMutex& settingsLock()
{
    // Never destroyed: background threads may still take it during exit.
    static QRecursiveMutex* lock = new QRecursiveMutex;
    return *lock;
}

} // namespace varnel

#pragma once
// Unbounded first-in first-out queue shared between threads.
// Putting never blocks; the consumer checks the size before taking.
#include <QMutex>
#include <QMutexLocker>
#include <deque>
#include <optional>

#include "common/InstrumentReport.h"
#include "common/Record.h"

namespace varnel {

template <typename T>
class SafeQueue {
public:
    void put(T item)
    {
        QMutexLocker lock(&m_mutex);
        m_items.push_back(std::move(item));
    }

    // Takes the oldest item, or nothing when the queue is empty.
    std::optional<T> tryTake()
    {
        QMutexLocker lock(&m_mutex);
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    std::size_t size() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.size();
    }

    bool empty() const { return size() == 0; }

private:
    mutable QMutex m_mutex;
    std::deque<T> m_items;
};

// The data queue (serial link -> processing) and the alarm-command queue
// (processing, dialogs -> serial link). Two types, so that one cannot be
// handed where the other is expected.
class DataQueue : public SafeQueue<InstrumentReport> {};
class AlarmQueue : public SafeQueue<Record> {};

// Commands to the concentrator's alarm unit, as carried under the key "alarm".
enum class AlarmCommand : int {
    Off = 0,
    On = 1,
    SelfCheck = 2,
    WorkMode = 3,
    TestMode = 4,
};

inline Record alarmMessage(AlarmCommand command)
{
    Record r;
    r.insert(QStringLiteral("alarm"), static_cast<int>(command));
    return r;
}

} // namespace varnel

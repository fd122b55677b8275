#pragma once
// Unbounded first-in first-out queue shared between threads.
// Putting never blocks; the consumer checks the size before taking.
#include <QMutex>
#include <QMutexLocker>
#include <deque>
#include <optional>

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
// (processing, dialogs -> serial link). Alarm messages carry the key "alarm".
using DataQueue = SafeQueue<Record>;
using AlarmQueue = SafeQueue<Record>;

inline Record alarmMessage(int alarm)
{
    Record r;
    r.insert(QStringLiteral("alarm"), alarm);
    return r;
}

} // namespace varnel

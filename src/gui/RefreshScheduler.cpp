#include "gui/RefreshScheduler.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

namespace varnel {

RefreshScheduler::RefreshScheduler(QWidget* window) : QObject(window), m_window(window)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RefreshScheduler::readShown);

    m_offlineTimer = new QTimer(this);
    m_offlineTimer->setInterval(kOfflineCheckMs);
    connect(m_offlineTimer, &QTimer::timeout, this, &RefreshScheduler::judgeOffline);
    m_offlineTimer->start();
}

void RefreshScheduler::addPage(int index, LivePage* page)
{
    // Added as it is built, which reads it whole.
    Page& p = m_pages[index];
    p.page = page;
    p.lastReadAll.start();
}

RefreshScheduler::Page* RefreshScheduler::shown()
{
    auto it = m_pages.find(m_shown);
    return it == m_pages.end() || !it->page ? nullptr : &*it;
}

void RefreshScheduler::enter(int index)
{
    // What the page left waiting is read with the rest.
    m_timer->stop();
    m_shown = index;
    Page* p = shown();
    if (!p)
        return;
    p->changed.clear();
    p->all = false;
    {
        const QScopedValueRollback<bool> reading(m_reading, true);
        p->page->refreshAll();
    }
    p->lastRead.start();
    p->lastReadAll.start();
    schedule();
}

void RefreshScheduler::changed(const QString& productId)
{
    for (Page& p : m_pages) {
        if (p.all)
            continue;
        p.changed.insert(productId);
        if (p.changed.size() > kManyChanged) {
            p.all = true;
            p.changed.clear();
        }
    }
    schedule();
}

void RefreshScheduler::changedAll()
{
    for (Page& p : m_pages) {
        p.all = true;
        p.changed.clear();
    }
    schedule();
}

bool RefreshScheduler::waiting() const
{
    auto it = m_pages.constFind(m_shown);
    return it != m_pages.constEnd() && it->page && (it->all || !it->changed.isEmpty());
}

void RefreshScheduler::schedule()
{
    // A read under way looks again when it is done.
    if (m_reading || !waiting())
        return;
    const Page* p = shown();
    const qint64 since = p->lastRead.isValid() ? p->lastRead.elapsed() : kMinIntervalMs;
    if (since >= kMinIntervalMs)
        readShown();
    else if (!m_timer->isActive())
        m_timer->start(int(kMinIntervalMs - since));
}

void RefreshScheduler::readShown()
{
    Page* p = shown();
    if (!p || m_reading)
        return;
    const bool all = p->all || !p->lastReadAll.isValid() || p->lastReadAll.elapsed() >= kReadAllMs;
    const QStringList ids = all ? QStringList() : QStringList(p->changed.begin(), p->changed.end());
    p->changed.clear();
    p->all = false;
    if (!all && ids.isEmpty())
        return;
    {
        const QScopedValueRollback<bool> reading(m_reading, true);
        if (all)
            p->page->refreshAll();
        else
            p->page->refreshSome(ids);
    }
    p->lastRead.start();
    if (all)
        p->lastReadAll.start();
    // Whatever came meanwhile waits for the next interval.
    if (waiting() && !m_timer->isActive())
        m_timer->start(kMinIntervalMs);
}

void RefreshScheduler::judgeOffline()
{
    if (Page* p = shown(); p && m_window->isVisible())
        p->page->judgeOffline();
}

} // namespace varnel

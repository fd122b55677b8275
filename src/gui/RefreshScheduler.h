#pragma once
// When the live pages (scene monitor, tank list) read the database: at the
// pace of the screen, not of the notifications. What notifications report
// is gathered per page; the page on screen reads it at most once per
// kMinIntervalMs, at once when it has been quiet that long, else when the
// interval is over, so the latest state always follows (a change noted while
// a page reads brings one more read). A hidden page only gathers and is read
// whole when it is entered. A read takes only the instruments reported
// changed; now and then (kReadAllMs) it takes them all, for what changes
// without a notification (a name from the cloud, a parameter report, a row
// deleted by another program).
//
// The shown live page is also judged online or offline every
// kOfflineCheckMs from what it last read, without the database.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTimer;
class QWidget;

namespace varnel {

// A page that shows the instruments' latest state.
class LivePage {
public:
    virtual ~LivePage() = default;
    // Reads every instrument anew.
    virtual void refreshAll() = 0;
    // Reads these instruments only; a page that finds the set of instruments
    // changed (one new, one gone) reads them all itself.
    virtual void refreshSome(const QStringList& productIds) = 0;
    // Lamps and marks judged again with the current time, from what was read.
    virtual void judgeOffline() = 0;
};

class RefreshScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinIntervalMs = 200;
    static constexpr int kReadAllMs = 10000;
    static constexpr int kOfflineCheckMs = 10000;
    // More changed instruments than this are read as all of them.
    static constexpr int kManyChanged = 256;

    // Offline judging happens only while `window` is shown.
    explicit RefreshScheduler(QWidget* window);

    // `page` is the page of stack index `index`; the page is not owned.
    void addPage(int index, LivePage* page);
    // The page of `index` is now on screen: a live page is read whole.
    void enter(int index);

    // A notification: one instrument's row changed, or any row may have.
    void changed(const QString& productId);
    void changedAll();

    // True while changes wait for the shown page's next read.
    bool waiting() const;
    QTimer* offlineTimer() const { return m_offlineTimer; }
    void judgeOffline();

private:
    struct Page {
        LivePage* page = nullptr;
        QSet<QString> changed;
        bool all = false;
        QElapsedTimer lastRead;
        QElapsedTimer lastReadAll;
    };
    Page* shown();
    void schedule();
    void readShown();

    QWidget* m_window;
    QHash<int, Page> m_pages;
    int m_shown = 0;
    bool m_reading = false;
    QTimer* m_timer = nullptr;
    QTimer* m_offlineTimer = nullptr;
};

} // namespace varnel

#include "cloud/CloudForwarder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "cloud/SendCoapDataThread.h"
#include "cloud/UdpExchange.h"
#include "common/Clock.h"
#include "log/ErrorLog.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"
#include "storage/ItemTransaction.h"
#include "storage/ThreadConnection.h"

namespace varnel {

namespace {
using Steady = std::chrono::steady_clock;
constexpr int kWithoutWakeUpMs = 5;
} // namespace

struct CloudForwarder::Job {
    QByteArray datagram;
    ErrorLog* errlog = nullptr;
    Settings* config = nullptr;
    Steady::time_point queuedAt;
};

// Taken from the queue, its exchange begun, waiting for the cloud's address.
struct CloudForwarder::Held {
    Job job;
    std::unique_ptr<SendCoapDataThread> exchange;
    QString host;
    quint16 port = 0;
};

struct CloudForwarder::Waiting {
    std::unique_ptr<SendCoapDataThread> exchange;
    UdpRequest request;
    Steady::time_point deadline;
    qint64 sentAt = 0;
};

// What the thread shares with the object; it outlives the object when the
// thread has to be left to finish on its own.
struct CloudForwarder::Shared {
    explicit Shared(const Options& o) : options(o), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Shared()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    const Options options;
    const int wakeFd;
    std::mutex mutex;
    std::condition_variable endedChanged;
    std::deque<Job> queue;
    std::deque<Job> pushedOut; // out of the full queue, for the thread to store
    // The last lookup of the cloud's name; one runs at a time, off the thread.
    struct Address {
        QString host;
        std::optional<quint32> ip;
        QString error;
        Steady::time_point at;
    };
    std::optional<Address> address;
    bool lookingUp = false;
    bool started = false;
    bool stopping = false;
    bool ended = false;
    Counts counts;
    long long droppedUnlogged = 0;

    void wake() const
    {
        const uint64_t one = 1;
        // A full counter still wakes the thread; nothing else can go wrong here.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
};

namespace {

std::chrono::milliseconds ms(int n)
{
    return std::chrono::milliseconds(n);
}

} // namespace

CloudForwarder::CloudForwarder() : CloudForwarder(Options{}) {}

CloudForwarder::CloudForwarder(const Options& options) : m_options(options)
{
    if (!m_options.clock)
        m_options.clock = Clock::system();
    m_shared = std::make_shared<Shared>(m_options);
}

CloudForwarder::~CloudForwarder()
{
    stop(m_options.replyTimeoutMs + 1000);
}

void CloudForwarder::forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config)
{
    Shared& sh = *m_shared;
    {
        std::unique_lock<std::mutex> lock(sh.mutex);
        if (!sh.stopping) {
            if (!sh.started) {
                try {
                    m_thread = std::thread([shared = m_shared] { work(shared); });
                    sh.started = true;
                } catch (const std::exception& e) {
                    lock.unlock();
                    // No thread: keep the datagram for the resend rather than lose it.
                    VARNEL_ERRLOG(errlog, QStringLiteral("cannot start the cloud forward: %1").arg(e.what()));
                    DBSqlHandle::insertSendCloudRes(datagram, false);
                    return;
                }
            }
            // Stored by the thread, not here: the link thread forwards on its
            // reply path. Only when the thread stores none of them in time is
            // one dropped, so memory stays bounded.
            if (int(sh.queue.size()) >= sh.options.maxQueued) {
                if (int(sh.pushedOut.size()) >= sh.options.maxQueued) {
                    sh.pushedOut.pop_front();
                    ++sh.counts.dropped;
                    ++sh.droppedUnlogged;
                }
                sh.pushedOut.push_back(std::move(sh.queue.front()));
                sh.queue.pop_front();
            }
            sh.queue.push_back(Job{datagram, errlog, config, Steady::now()});
            ++sh.counts.queued;
            lock.unlock();
            sh.wake();
            return;
        }
    }
    DBSqlHandle::insertSendCloudRes(datagram, false);
}

bool CloudForwarder::stop(int waitMs)
{
    Shared& sh = *m_shared;
    std::unique_lock<std::mutex> lock(sh.mutex);
    sh.stopping = true;
    if (!sh.started)
        sh.ended = true;
    lock.unlock();
    sh.wake();
    lock.lock();
    const bool ended = sh.endedChanged.wait_for(lock, ms(waitMs), [&] { return sh.ended; });
    std::vector<Job> unsent;
    if (!ended) {
        // The thread is stuck; what it has not taken yet is stored here, as
        // the process may end right after this.
        for (std::deque<Job>* from : {&sh.pushedOut, &sh.queue}) {
            std::move(from->begin(), from->end(), std::back_inserter(unsent));
            from->clear();
        }
        sh.counts.overdue += static_cast<long long>(unsent.size());
    }
    lock.unlock();
    if (!ended) {
        ErrorLog* log = logOf(unsent);
        if (!log)
            log = ErrorLog::instance();
        if (unsent.empty() || storeJobs(unsent, log))
            VARNEL_ERRLOG(log, QStringLiteral("the cloud forward had not ended after %1 ms: %2 datagrams not yet "
                                              "sent were stored for the resend")
                                   .arg(waitMs)
                                   .arg(unsent.size()));
    }
    if (m_thread.joinable()) {
        if (ended)
            m_thread.join();
        else
            m_thread.detach();
    }
    return ended;
}

CloudForwarder::Counts CloudForwarder::counts() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->counts;
}

ErrorLog* CloudForwarder::logOf(const std::vector<Job>& jobs)
{
    for (const Job& job : jobs) {
        if (job.errlog)
            return job.errlog;
    }
    return nullptr;
}

bool CloudForwarder::storeJobs(const std::vector<Job>& jobs, ErrorLog* log)
{
    storage::ItemTransaction tx(DBUtil::dbPath(), storage::ItemTransaction::Mode::Write);
    if (tx.began()) {
        for (const Job& job : jobs)
            DBSqlHandle::insertSendCloudRes(job.datagram, false);
    }
    if (tx.began() && tx.commit())
        return true;
    VARNEL_ERRLOG(log, QStringLiteral("%1 datagrams not sent to the cloud could not be stored for the resend: %2")
                           .arg(jobs.size())
                           .arg(tx.failure() ? tx.failure()->message : QStringLiteral("not stored")));
    return false;
}

void CloudForwarder::work(std::shared_ptr<Shared> shared)
{
    Shared& sh = *shared;
    const Options& o = sh.options;
    // Named like the station's other long-lived threads (top -H, /proc).
    pthread_setname_np(pthread_self(), "cloudForward");
    // The bookkeeping of every datagram on one connection, as the serial link's lookups.
    storage::ThreadConnection database(DBUtil::dbPath());
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;

    std::vector<Held> held;

    // Stored as a time-out would store them, in one transaction for the lot.
    const auto storeUnsent = [&](const std::vector<Job>& jobs, const QString& why) {
        if (jobs.empty())
            return;
        ErrorLog* log = logOf(jobs);
        if (storeJobs(jobs, log) && log)
            log->infoLog(why.arg(jobs.size()));
    };

    // The cloud's address for `host` when it is known. A lookup (on a thread
    // of its own, one at a time) starts when there is none or it is older
    // than addressKeptMs; an address found before is used meanwhile, a
    // failure is not.
    const auto addressOf = [&](const QString& host) -> std::optional<Shared::Address> {
        if (const std::optional<quint32> literal = ipv4Literal(host))
            return Shared::Address{host, literal, QString(), Steady::now()};
        std::lock_guard<std::mutex> lock(sh.mutex);
        const bool known = sh.address && sh.address->host == host;
        if (known && Steady::now() - sh.address->at < ms(o.addressKeptMs))
            return sh.address;
        if (!sh.lookingUp) {
            sh.lookingUp = true;
            const auto lookUp = [shared, host] {
                pthread_setname_np(pthread_self(), "cloudLookup");
                QString error;
                const std::optional<quint32> ip = shared->options.resolve ? shared->options.resolve(host, &error)
                                                                          : resolveIpv4(host, &error);
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    shared->address = Shared::Address{host, ip, error, Steady::now()};
                    shared->lookingUp = false;
                }
                shared->wake();
            };
            try {
                std::thread(lookUp).detach();
            } catch (const std::exception&) {
                // No thread to spare: the lookup waits for the next pass.
                sh.lookingUp = false;
            }
        }
        if (known && sh.address->ip)
            return sh.address;
        return std::nullopt;
    };

    const auto hold = [&](Job& job) {
        SendCoapDataThread::Options eo;
        eo.replyTimeoutMs = o.replyTimeoutMs;
        eo.clock = o.clock;
        eo.fileAddressOnItsOwnThread = true;
        Held h;
        h.exchange = std::make_unique<SendCoapDataThread>(job.datagram, job.errlog, job.config, eo);
        if (!h.exchange->endpoint(&h.host, &h.port))
            return; // logged and stored
        h.job = std::move(job);
        held.push_back(std::move(h));
    };

    // Sends the held datagrams, oldest first, as far as the address is known.
    const auto sendHeld = [&] {
        std::size_t done = 0;
        for (; done < held.size(); ++done) {
            Held& h = held[done];
            const std::optional<Shared::Address> address = addressOf(h.host);
            if (!address)
                break;
            const qint64 sentAt = o.clock->nowSeconds();
            UdpExchangeResult failed;
            if (!address->ip) {
                failed.status = UdpExchangeResult::Status::Failure;
                failed.error = address->error;
                h.exchange->finish(failed, sentAt);
                continue;
            }
            Waiting w;
            w.exchange = std::move(h.exchange);
            w.sentAt = sentAt;
            if (!w.request.send(*address->ip, h.port, h.job.datagram, &failed)) {
                w.exchange->finish(failed, sentAt);
                continue;
            }
            w.deadline = Steady::now() + ms(o.replyTimeoutMs);
            waiting.push_back(std::move(w));
        }
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(done));
    };

    for (;;) {
        std::vector<Job> toSend;
        std::vector<Job> overdue;
        std::vector<Job> pushedOut;
        bool stopping = false;
        long long dropped = 0;
        Steady::time_point queueDeadline = Steady::time_point::max();
        {
            std::lock_guard<std::mutex> lock(sh.mutex);
            stopping = sh.stopping;
            const Steady::time_point now = Steady::now();
            // Those held for the address longest come first, then the queue's.
            while (!held.empty() && (stopping || held.front().job.queuedAt + ms(o.maxQueueWaitMs) <= now)) {
                overdue.push_back(std::move(held.front().job));
                held.erase(held.begin());
                --sh.counts.sent; // counted when taken, stored unsent after all
            }
            while (!sh.queue.empty() && (stopping || sh.queue.front().queuedAt + ms(o.maxQueueWaitMs) <= now)) {
                overdue.push_back(std::move(sh.queue.front()));
                sh.queue.pop_front();
            }
            while (!sh.queue.empty() && int(waiting.size() + held.size() + toSend.size()) < o.maxWaiting) {
                toSend.push_back(std::move(sh.queue.front()));
                sh.queue.pop_front();
            }
            std::move(sh.pushedOut.begin(), sh.pushedOut.end(), std::back_inserter(pushedOut));
            sh.pushedOut.clear();
            if (!sh.queue.empty())
                queueDeadline = sh.queue.front().queuedAt + ms(o.maxQueueWaitMs);
            sh.counts.overdue += static_cast<long long>(overdue.size());
            sh.counts.pushedOut += static_cast<long long>(pushedOut.size());
            sh.counts.sent += static_cast<long long>(toSend.size());
            dropped = sh.droppedUnlogged;
            sh.droppedUnlogged = 0;
        }
        if (dropped > 0)
            VARNEL_ERRLOG(
                ErrorLog::instance(),
                QStringLiteral("cloud forward queue full: the %1 oldest datagrams were dropped").arg(dropped));
        storeUnsent(pushedOut, QStringLiteral("cloud forward queue full: the %1 oldest datagrams were stored for "
                                              "the resend unsent"));
        storeUnsent(overdue, stopping ? QStringLiteral("%1 datagrams not yet sent to the cloud at the stop, stored "
                                                       "for the resend")
                                      : QStringLiteral("%2 datagrams waited %1 ms for the cloud link and were "
                                                       "stored for the resend unsent")
                                            .arg(o.maxQueueWaitMs));
        for (Job& job : toSend)
            hold(job);
        sendHeld();
        if (stopping && waiting.empty())
            break;

        Steady::time_point until = queueDeadline;
        if (!held.empty())
            until = std::min(until, held.front().job.queuedAt + ms(o.maxQueueWaitMs));
        fds.assign(1, pollfd{sh.wakeFd, POLLIN, 0});
        for (const Waiting& w : waiting) {
            fds.push_back(pollfd{w.request.fd(), POLLIN, 0});
            until = std::min(until, w.deadline);
        }
        int timeoutMs = -1;
        if (until != Steady::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now()).count();
            timeoutMs = static_cast<int>(std::max<long long>(0, left + 1));
        }
        // Without its wake-up (no event descriptor could be made) it looks for
        // new datagrams every few milliseconds instead.
        if (sh.wakeFd < 0 && (timeoutMs < 0 || timeoutMs > kWithoutWakeUpMs))
            timeoutMs = kWithoutWakeUpMs;
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            VARNEL_ERRLOG(ErrorLog::instance(),
                          QStringLiteral("cloud forward: poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            std::this_thread::sleep_for(ms(kWithoutWakeUpMs)); // no spinning on a failure that lasts
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(sh.wakeFd, &count, sizeof count);
        }

        // Replies (fds[i + 1] belongs to waiting[i]), then the time-outs.
        const Steady::time_point now = Steady::now();
        std::vector<Waiting> still;
        still.reserve(waiting.size());
        for (size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            if (ready > 0 && fds[i + 1].revents != 0) {
                if (std::optional<UdpExchangeResult> r = w.request.receive(SendCoapDataThread::kMaxReply)) {
                    w.exchange->finish(*r, w.sentAt);
                    continue;
                }
            }
            if (w.deadline <= now) {
                UdpExchangeResult timedOut;
                timedOut.status = UdpExchangeResult::Status::Timeout;
                timedOut.error = QStringLiteral("timed out");
                w.exchange->finish(timedOut, w.sentAt);
                continue;
            }
            still.push_back(std::move(w));
        }
        waiting.swap(still);
    }

    std::lock_guard<std::mutex> lock(sh.mutex);
    sh.ended = true;
    sh.endedChanged.notify_all();
}

} // namespace varnel

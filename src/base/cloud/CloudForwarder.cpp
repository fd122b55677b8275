#include "cloud/CloudForwarder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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
    bool started = false;
    bool stopping = false;
    bool ended = false;
    Counts counts;
    long long droppedUnlogged = 0;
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

void CloudForwarder::wake()
{
    const uint64_t one = 1;
    // A full counter still wakes the thread; nothing else can go wrong here.
    [[maybe_unused]] const ssize_t n = ::write(m_shared->wakeFd, &one, sizeof one);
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
            if (int(sh.queue.size()) >= sh.options.maxQueued) {
                sh.queue.pop_front();
                ++sh.counts.dropped;
                ++sh.droppedUnlogged;
            }
            sh.queue.push_back(Job{datagram, errlog, config, Steady::now()});
            ++sh.counts.queued;
            lock.unlock();
            wake();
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
    wake();
    lock.lock();
    const bool ended = sh.endedChanged.wait_for(lock, ms(waitMs), [&] { return sh.ended; });
    lock.unlock();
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

    // Stored as a time-out would store them, in one transaction for the lot.
    const auto storeUnsent = [&](const std::vector<Job>& jobs, bool atStop) {
        if (jobs.empty())
            return;
        ErrorLog* log = nullptr;
        for (const Job& job : jobs)
            log = log ? log : job.errlog;
        storage::ItemTransaction tx(DBUtil::dbPath(), storage::ItemTransaction::Mode::Write);
        if (tx.began()) {
            for (const Job& job : jobs)
                DBSqlHandle::insertSendCloudRes(job.datagram, false);
        }
        if (!tx.began() || !tx.commit()) {
            VARNEL_ERRLOG(log, QStringLiteral("%1 datagrams not sent to the cloud could not be stored for the "
                                              "resend: %2")
                                   .arg(jobs.size())
                                   .arg(tx.failure() ? tx.failure()->message : QStringLiteral("not stored")));
            return;
        }
        if (log)
            log->infoLog(atStop ? QStringLiteral("%1 datagrams not yet sent to the cloud at the stop, stored for "
                                                 "the resend")
                                      .arg(jobs.size())
                                : QStringLiteral("%1 datagrams waited %2 ms for the cloud link and were stored "
                                                 "for the resend unsent")
                                      .arg(jobs.size())
                                      .arg(o.maxQueueWaitMs));
    };

    const auto begin = [&](Job& job) {
        SendCoapDataThread::Options eo;
        eo.replyTimeoutMs = o.replyTimeoutMs;
        eo.clock = o.clock;
        eo.fileAddressOnItsOwnThread = true;
        Waiting w;
        w.exchange = std::make_unique<SendCoapDataThread>(job.datagram, job.errlog, job.config, eo);
        w.sentAt = o.clock->nowSeconds();
        QString host;
        quint16 port = 0;
        if (!w.exchange->endpoint(&host, &port))
            return;  // logged and stored
        UdpExchangeResult failed;
        if (!w.request.send(host, port, job.datagram, &failed)) {
            w.exchange->finish(failed, w.sentAt);
            return;
        }
        w.deadline = Steady::now() + ms(o.replyTimeoutMs);
        waiting.push_back(std::move(w));
    };

    for (;;) {
        std::vector<Job> toSend;
        std::vector<Job> overdue;
        bool stopping = false;
        long long dropped = 0;
        Steady::time_point queueDeadline = Steady::time_point::max();
        {
            std::lock_guard<std::mutex> lock(sh.mutex);
            stopping = sh.stopping;
            const Steady::time_point now = Steady::now();
            while (!sh.queue.empty() && (stopping || sh.queue.front().queuedAt + ms(o.maxQueueWaitMs) <= now)) {
                overdue.push_back(std::move(sh.queue.front()));
                sh.queue.pop_front();
            }
            while (!sh.queue.empty() && int(waiting.size() + toSend.size()) < o.maxWaiting) {
                toSend.push_back(std::move(sh.queue.front()));
                sh.queue.pop_front();
            }
            if (!sh.queue.empty())
                queueDeadline = sh.queue.front().queuedAt + ms(o.maxQueueWaitMs);
            sh.counts.overdue += static_cast<long long>(overdue.size());
            sh.counts.sent += static_cast<long long>(toSend.size());
            dropped = sh.droppedUnlogged;
            sh.droppedUnlogged = 0;
        }
        if (dropped > 0)
            VARNEL_ERRLOG(ErrorLog::instance(),
                          QStringLiteral("cloud forward queue full: the %1 oldest datagrams were dropped").arg(dropped));
        storeUnsent(overdue, stopping);
        for (Job& job : toSend)
            begin(job);
        if (stopping && waiting.empty())
            break;

        Steady::time_point until = queueDeadline;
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
            std::this_thread::sleep_for(ms(kWithoutWakeUpMs));  // no spinning on a failure that lasts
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

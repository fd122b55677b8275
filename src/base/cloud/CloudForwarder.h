#pragma once
// The cloud forward of the station: one long-lived thread with a queue, in
// place of a thread per datagram. The serial link (and whoever forwards)
// only queues the datagram and goes on with its reply.
//
// Datagrams go out in the order they were queued, each on a socket of its
// own with its own 2-second wait for the reply, several waiting at once (a
// cloud 100 ms away still takes a full line); each reply is handled as
// SendCoapDataThread handles it (configuration queued, unanswered datagrams
// stored in rowdata_send). What cannot be sent in time is stored for the
// resend as a time-out would store it: a datagram that waited in the queue
// for as long as a reply may take, and at the end of the process whatever
// was not sent. So a silent cloud never makes the queue grow without bound.
//
// The cloud's name is looked up on a thread of its own and its address kept
// for a few seconds: a name server that does not answer (the internet down,
// the LAN up) delays no reply and no stop, and what waits for the address
// longer than it may is stored for the resend. A full queue hands its oldest
// datagram to the thread to be stored; only when even those cannot be stored
// as fast as they come is one dropped (counted in the error log).
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace varnel {

class Clock;
class ErrorLog;
class Settings;

class CloudForwarder {
public:
    struct Options {
        int replyTimeoutMs = 2000; // each datagram's wait for its reply
        int maxQueueWaitMs = 2000; // longer in the queue: stored for the resend unsent
        int maxWaiting = 32;       // datagrams waiting for their replies at once
        int maxQueued = 4096;      // datagrams not yet sent
        Clock* clock = nullptr;    // the time stored with a datagram; the system clock when null
        int addressKeptMs = 5000;  // a looked-up address (or failure) stands so long, then is looked up again
        // Looks up the cloud's host (IPv4, host byte order); resolveIpv4 when null.
        std::function<std::optional<quint32>(const QString& host, QString* error)> resolve;
    };

    CloudForwarder();
    explicit CloudForwarder(const Options& options);
    // stop() with the reply time-out as the wait.
    ~CloudForwarder();
    CloudForwarder(const CloudForwarder&) = delete;
    CloudForwarder& operator=(const CloudForwarder&) = delete;

    // Queues one datagram and returns at once (the thread starts with the
    // first). `errlog` null: nothing is logged for it. `config` null: the
    // shared settings object. After stop(), the datagram is stored for the
    // resend on the caller's thread.
    void forward(const QByteArray& datagram, ErrorLog* errlog, Settings* config);

    // Ends the forward: nothing more is sent, the datagrams waiting for their
    // replies get the rest of their time, those not yet sent are stored for
    // the resend, and the thread ends. False when it had not ended within
    // `waitMs`: what is still queued is then stored on the caller's thread
    // and the thread finishes on its own.
    bool stop(int waitMs);

    struct Counts {
        long long queued = 0;    // forward() calls
        long long sent = 0;      // datagrams taken from the queue to be sent
        long long overdue = 0;   // stored unsent: waited too long, or left at the stop
        long long pushedOut = 0; // stored unsent: the queue was full
        long long dropped = 0;   // the queue was full and those pushed out were not yet stored
    };
    Counts counts() const;

private:
    struct Job;
    struct Waiting;
    struct Held;
    struct Shared;
    static void work(std::shared_ptr<Shared> shared);
    // Stores `jobs` for the resend in one transaction; the failure is logged.
    static bool storeJobs(const std::vector<Job>& jobs, ErrorLog* log);
    static ErrorLog* logOf(const std::vector<Job>& jobs);

    Options m_options;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace varnel

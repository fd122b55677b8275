#pragma once
// Forwards one datagram to the cloud's CoAP server and acts on the reply:
// a 2.05 Content reply either names an instrument whose cloud-issued open
// configuration entries are closed (12-byte payload) or carries a literal list
// of configuration entries, which are queued in device_config_log (including
// an upgrade notice for this gateway). A datagram that got no reply, or whose
// reply could not be handled, is stored in rowdata_send for the resend.
//
// Settings: the thread works on the settings object it is given, or else on
// the process's shared one, always under the settings lock, so no holder ever
// writes back another's stale copy. Only when no shared object exists (a
// tool, a test) is a private copy of conf/config.ini loaded.
//
// run() does the whole exchange on the calling thread; the station's forward
// worker (CloudForwarder) sends many at once and uses the two halves instead:
// endpoint() and, once the reply or the time-out is there, finish().
#include <QByteArray>
#include <QString>
#include <memory>

namespace varnel {

class Clock;
class ErrorLog;
class Settings;
struct UdpExchangeResult;

class SendCoapDataThread {
public:
    struct Options {
        int replyTimeoutMs = 2000;
        Clock* clock = nullptr; // the system clock when null
        // The package address of an upgrade notice is asked for on a thread
        // of its own (its HTTPS request takes seconds), not by the caller.
        bool fileAddressOnItsOwnThread = false;
    };

    SendCoapDataThread(const QByteArray& send_bytes, ErrorLog* errlog, Settings* config);
    SendCoapDataThread(const QByteArray& send_bytes, ErrorLog* errlog, Settings* config, const Options& options);
    ~SendCoapDataThread();
    SendCoapDataThread(const SendCoapDataThread&) = delete;
    SendCoapDataThread& operator=(const SendCoapDataThread&) = delete;

    // The whole exchange on the calling thread; never throws.
    void run();

    // Where the datagram goes; false (logged, stored for the resend) when
    // the settings give no usable address.
    bool endpoint(QString* host, quint16* port);
    // Acts on the outcome of the exchange begun at `sentAt` (Unix seconds):
    // the reply, the time-out or the failure is handled and logged as run()
    // does, and an unanswered datagram stored. Never throws.
    void finish(const UdpExchangeResult& outcome, qint64 sentAt);
    const QByteArray& datagram() const { return m_bytes; }
    ErrorLog* errorLog() const { return m_errlog; }

    // After run(): whether a reply came and was handled.
    bool sent() const { return m_sent; }

    // The largest reply taken from the socket.
    static constexpr int kMaxReply = 20480;

private:
    void handleReply(const QByteArray& reply, qint64 now);
    void closeServerEntries(const QString& productId, qint64 now);
    void queueEntries(const QByteArray& payload, qint64 now);
    void upgradeNotice(const QString& productId, const QString& val);
    Settings* settings();

    QByteArray m_bytes;
    ErrorLog* m_errlog;
    Settings* m_config;
    std::unique_ptr<Settings> m_private;
    Options m_options;
    bool m_sent = false;
};

} // namespace varnel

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
#include <QByteArray>
#include <QString>
#include <memory>

namespace varnel {

class Clock;
class ErrorLog;
class Settings;

class SendCoapDataThread {
public:
    struct Options {
        int replyTimeoutMs = 2000;
        Clock* clock = nullptr;  // the system clock when null
    };

    SendCoapDataThread(const QByteArray& send_bytes, ErrorLog* errlog, Settings* config);
    SendCoapDataThread(const QByteArray& send_bytes, ErrorLog* errlog, Settings* config, const Options& options);
    ~SendCoapDataThread();
    SendCoapDataThread(const SendCoapDataThread&) = delete;
    SendCoapDataThread& operator=(const SendCoapDataThread&) = delete;

    // The whole exchange on the calling thread; never throws.
    void run();
    // Runs on a detached thread of its own and deletes the object at the end;
    // the object must come from new and not be touched afterwards.
    void start();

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

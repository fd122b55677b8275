#pragma once
// One resend cycle of the datagrams the cloud did not answer (rowdata_send):
// up to five stored telemetry reports, newest first, combined into one POST
// "06"; or, when none waits, the newest other stored datagram as it was.
// 2.04 deletes the batch, any other reply marks it "ERROR" for good, no reply
// counts one more time-out in `res`.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace varnel {

class ErrorLog;
class Settings;

class SendLoraDataHisThread {
public:
    // A message-id number from 0 to 9999.
    using RandomSource = std::function<int()>;

    struct Options {
        int replyTimeoutMs = 2000;
        RandomSource random;       // uniform 0..9999 when empty
        Settings* config = nullptr;  // the shared settings object when null (cloud address)
    };

    explicit SendLoraDataHisThread(ErrorLog* errlog);
    SendLoraDataHisThread(ErrorLog* errlog, const Options& options);

    // One cycle on the calling thread; never throws.
    void run();
    // Runs on a detached thread and deletes the object at the end (object from new).
    void start();

    // A stored telemetry report: 64 bytes, 128 hex characters.
    static constexpr int kReportHexLength = 128;
    static constexpr int kBatchSize = 5;
    static constexpr int kMaxReply = 2048;

    // Two message-id bytes: `number` (0..9999) as four decimal digits read as hex digits.
    static QByteArray messageId(int number);
    // The "06" datagram from the stored reports (64 bytes each), in the given order.
    static QByteArray combinedDatagram(const QList<QByteArray>& reports, int messageNumber);

private:
    ErrorLog* m_errlog;
    Options m_options;
};

} // namespace varnel

#pragma once
// One resend cycle of the datagrams the cloud did not answer (rowdata_send).
// Stored telemetry reports go first, up to five a datagram, newest first,
// combined into one POST "06"; when no report waits, the other stored
// datagrams go one by one as they were. The cycle goes on, one exchange after
// another, for as long as the cloud answers each with 2.04 Changed or 2.01
// Created (the exchange's rows are deleted), up to Options::maxExchanges; the first
// other reply (its rows are marked "ERROR" for good), time-out (one more in
// `res`) or failure ends it. A stored row that is not hex text is marked
// "ERROR" on its own and the cycle goes on without it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>

#include "settings/Constants.h"

namespace varnel {

class ErrorLog;
class Settings;

class SendLoraDataHisThread {
public:
    // A message-id number from 0 to 9999.
    using RandomSource = std::function<int()>;

    struct Options {
        int replyTimeoutMs = 2000;
        RandomSource random;        // uniform 0..9999 when empty
        Settings* config = nullptr; // the shared settings object when null (cloud address)
        int maxExchanges = 300;     // datagrams sent in one cycle at most
    };

    explicit SendLoraDataHisThread(ErrorLog* errlog);
    SendLoraDataHisThread(ErrorLog* errlog, const Options& options);

    // One cycle on the calling thread; never throws. A cycle asked for while
    // another still runs in this process ends at once.
    void run();
    // Runs on a detached thread and deletes the object at the end (object from new).
    void start();

    // After run(): datagrams sent and answered with success in this cycle.
    int exchanges() const { return m_exchanges; }
    int delivered() const { return m_delivered; }

    // A stored telemetry report: 64 bytes, 128 hex characters.
    static constexpr int kReportHexLength = 128;
    static constexpr int kBatchSize = 5;
    static constexpr int kMaxReply = 2048;

    // Two message-id bytes: `number` (0..9999) as four decimal digits read as hex digits.
    static QByteArray messageId(int number);
    // The "06" datagram from the stored reports (64 bytes each), in the given order.
    static QByteArray combinedDatagram(const QList<QByteArray>& reports, int messageNumber);

private:
    void cycle();
    // True when the cloud took the datagram and its rows are deleted; any
    // other reply, a time-out or a failure ends the cycle.
    bool exchange(const conf::CloudEndpoints& cloud, const QByteArray& datagram, const QVariantList& ids);

    ErrorLog* m_errlog;
    Options m_options;
    int m_exchanges = 0;
    int m_delivered = 0;
};

} // namespace varnel

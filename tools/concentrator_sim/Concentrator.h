#pragma once
// The simulated concentrator: relays its instruments' requests to the station
// one at a time (each waits for its acknowledgement or a time-out), keeps its
// own frames apart in time so the station can tell them apart, answers the
// station's alarm-output, self-check and mode commands, and hands 2.05
// configuration to the instrument it is for.
//
// Time is passed in by the caller (milliseconds), so tests drive it without
// sleeping; the caller polls it often (every few milliseconds) and writes what
// poll() returns.
#include "SimConfig.h"
#include "SimInstrument.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace varnel::sim {

class Concentrator {
public:
    using LogFn = std::function<void(const QString&)>;

    Concentrator(const SimConfig& config, LogFn log);

    // The station opened (true) or closed (false) its end of the line.
    void setConnected(bool connected, qint64 nowMs);
    bool connected() const { return m_connected; }
    // Bytes that arrived from the station.
    void receive(const QByteArray& bytes, qint64 nowMs);
    // The next frame to write now, or an empty array.
    QByteArray poll(qint64 nowMs);

    int instrumentCount() const { return int(m_instruments.size()); }
    Instrument& instrument(int i) { return m_instruments[size_t(i)]; }
    const Instrument& instrument(int i) const { return m_instruments[size_t(i)]; }

    bool alarmOutput() const { return m_alarmOutput; }
    int mode() const { return m_mode; }

    // Telemetry reply times (request written to acknowledgement taken), in
    // whole milliseconds; fixed memory however long the run.
    class LatencyHistogram {
    public:
        void add(qint64 ms);
        int count() const { return m_count; }
        // The smallest time that `fraction` of the replies did not exceed.
        int percentile(double fraction) const;
        int max() const { return m_max; }
        void clear() { *this = LatencyHistogram(); }

    private:
        static constexpr int kBuckets = 5001; // 0 .. 5000 ms, the last one for longer
        std::vector<int> m_buckets = std::vector<int>(kBuckets, 0);
        int m_count = 0;
        int m_max = 0;
    };

    struct Stats {
        int telemetrySent = 0;
        int parameterReportsSent = 0;
        int repliesMatched = 0;
        int notAcceptable = 0;
        int replyTimeouts = 0;
        int configsApplied = 0;
        int configErrors = 0;
        int alarmOnCommands = 0;
        int alarmOffCommands = 0;
        int selfChecks = 0;
        int modeCommands = 0;
        int unknownFrames = 0;
        int telemetryAnswered = 0;
        LatencyHistogram telemetryReplyMs;
    };
    const Stats& stats() const { return m_stats; }
    // "N reports answered in T s = R reports/s, reply p50 .. p90 .. p99 .. max .. ms"
    // for the replies taken since the last call (or the start), then starts anew.
    QString takeWindowSummary(qint64 nowMs);

private:
    struct Outgoing {
        QByteArray bytes;
        int instrument = -1; // -1: the concentrator's own frame (no reply expected)
        QString what;        // for the log
    };
    struct Awaiting {
        quint16 mid = 0;
        int instrument = -1;
        bool telemetry = false;
        qint64 sentMs = 0;
        qint64 deadlineMs = 0;
    };

    void handleFrame(const QByteArray& bytes, qint64 nowMs);
    // An acknowledgement without configuration for the request awaited: its
    // length is known, so it is complete without waiting for a quiet line.
    bool isWholePlainReply(const QByteArray& bytes) const;
    void handleCommand(const Frame& f, const QByteArray& bytes);
    void handleReply(const Frame& f, const QByteArray& bytes, qint64 nowMs);
    void applyConfig(int index, const QByteArray& configBytes);
    void queueReport(int index, const Instrument::Answer& answer, const QString& why);
    QByteArray send(const Outgoing& out, qint64 nowMs, bool expectReply, bool telemetry);
    int findInstrument(quint32 number) const;

    SimConfig m_config;
    LogFn m_log;
    std::vector<Instrument> m_instruments;
    std::vector<qint64> m_nextDueMs;
    std::vector<bool> m_announced;

    bool m_connected = false;
    qint64 m_startAtMs = 0;
    bool m_versionSent = false;
    qint64 m_lastTxMs = -1000000;

    QByteArray m_rx;
    qint64 m_lastRxMs = 0;

    std::deque<Outgoing> m_urgent;   // command acknowledgements
    std::deque<Outgoing> m_requests; // parameter reports
    std::optional<Awaiting> m_awaiting;

    bool m_alarmOutput = false;
    int m_mode = 0;
    Stats m_stats;
    LatencyHistogram m_window;
    int m_windowAnswered = 0;
    qint64 m_windowStartMs = -1;
};

} // namespace varnel::sim

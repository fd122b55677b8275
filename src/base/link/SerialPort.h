#pragma once
// The serial link thread: the only reader and writer of the port to the LoRa
// concentrator. Polls the port, gathers bytes into frames, hands instrument
// requests to their handlers, answers them, forwards accepted reports to the
// cloud and runs the concentrator command step in idle cycles.
#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <optional>

#include "common/Clock.h"
#include "common/SafeQueue.h"
#include "link/ConcentratorCommands.h"
#include "link/HandlerTable.h"
#include "link/SerialDevice.h"

namespace varnel {

class DataLog;
class ErrorLog;
class Settings;

class SerialPort : public QThread {
public:
    // What a port that cannot be opened at construction does.
    enum class MissingPort {
        FailStart, // construction throws: a start-up failure
        Wait,      // logged and shown; reopened as a port lost later is
    };

    // Opens SERVER serial_port at SERVER baudrate (read under the settings
    // lock); throws VarnelError naming the port when it cannot be opened,
    // unless `missing` says to wait for it. The data queue is the handlers'
    // (registerInstrumentHandlers); the loop itself puts nothing on it.
    SerialPort(Settings* config, DataQueue* que, AlarmQueue* aque, DataLog* datalog, ErrorLog* errlog,
               const QString& name, Clock* clock = Clock::system(), MissingPort missing = MissingPort::FailStart);
    ~SerialPort() override;

    // "post_o2", "put_a0", ...; filled before the thread starts.
    HandlerTable& handlers() { return m_handlers; }
    // 50 ms pause (through the clock), write, "out:<hex>" data-log line.
    // Failures go to the error log; the bytes are then lost.
    void send_data(const QByteArray& bytes);
    // One loop cycle, without the idle wait in front of it.
    void runOneCycle();
    // One cycle that takes `piece` as the bytes just read from the line
    // (whatever else waits on the port stays there): how the fuzz target
    // feeds the receive path without a line's timing. Bytes kept behind the
    // last frame get their own cycle first, as on the line.
    void runOneCycleOn(const QByteArray& piece);
    // Lets run() return after the cycle in progress (the end of the process).
    void requestStop() { m_stop.store(true); }

    static constexpr int kPollMs = 5;
    static constexpr int kReadChunk = 48;
    static constexpr int kReadTimeoutMs = 5;
    // Added to the time a whole frame takes before a partial one counts as stale.
    static constexpr int kStaleMarginMs = 200;

    // A read ends once the line has been quiet for about 3.5 characters (10
    // bits each at 8N1), never sooner than kReadTimeoutMs.
    static int readQuietMs(qint64 baud);
    // A partial frame that has had no byte for longer than this is dropped.
    static int staleFragmentMs(qint64 baud);
    static constexpr int kReplyPauseMs = 50;
    static constexpr qint64 kReopenDelayMs = 5000;
    static constexpr qint64 kRepeatReportMs = 60000;

protected:
    void run() override;

private:
    struct Cycle {
        QByteArray head;                // reply head; 4.06 until a handler says otherwise
        std::optional<QByteArray> tail; // set once message id and instrument number are known
        QByteArray content;             // whole 2.05 reply, when configuration goes out
    };

    void idleWait();
    // Runs `step` (false: the cycle ends at once) and finishes the cycle; a
    // failure inside it is logged and an interrupted request answered 4.06.
    void runCycle(const std::function<bool(Cycle&)>& step);
    bool reopenIfDue();
    void portFailed(const SerialDeviceError& e);
    void portOpened();
    // `piece` was read while `waiting` bytes waited on the port.
    void receiveStep(const QByteArray& piece, int waiting, Cycle& cycle);
    // Handles the concentrator's answers at either end of the buffer and
    // takes them off, leaving the frame they came with.
    void takeAnswers();
    // One answer taken off a read; a failure is logged, the read goes on.
    void handleAnswer(const QByteArray& answer);
    void dropStaleFragment();
    // The " NOT_ACCEPTABLE count:" line for bytes that are no frame.
    void logRefused(int count, const QByteArray& bytes);
    // `stamped`: the receive time was appended to a 48-byte telemetry frame.
    void dispatch(const QByteArray& frame, bool stamped, Cycle& cycle);
    void finish(const Cycle& cycle);
    // One step of the concentrator commands (send, resend); failures logged.
    void commandStep();
    void info(const QString& text);
    void reportFailure(int line, const QString& message);
    void endFailureStreak();
    QString machex() const;

    Settings* m_config;
    DataLog* m_datalog;
    ErrorLog* m_errlog;
    Clock* m_clock;
    QString m_portName;
    qint64 m_baud = 0;

    SerialDevice m_device;
    HandlerTable m_handlers;
    ConcentratorCommands m_commands;
    QByteArray m_buffer; // bytes read but not yet taken as a frame
    // m_buffer holds what followed the last frame taken from a read; it is
    // examined as the next piece before anything more is read.
    bool m_restPending = false;
    // The times below are monotonic readings of m_clock; only the receive
    // time appended to a report is wall-clock time.
    qint64 m_lastByteMs = 0; // when bytes were last added to m_buffer
    int m_quietMs = kReadTimeoutMs;
    int m_staleMs = kStaleMarginMs;
    std::atomic<bool> m_stop{false};
    qint64 m_reopenAtMs = 0;

    // Identical failures in a row are logged once, then once a minute with a count.
    bool m_cycleFailed = false;
    QString m_failureKey;
    QString m_failureMessage;
    qint64 m_failureLoggedMs = 0;
    int m_failureRepeats = 0;
};

} // namespace varnel

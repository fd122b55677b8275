#include "link/SerialPort.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gateway/CloudGateway.h"
#include "common/Hex.h"
#include "common/LogText.h"
#include "common/StationStatus.h"
#include "link/Frame.h"
#include "link/TelemetryReport.h"
#include "log/DataLog.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "storage/DBUtil.h"
#include "storage/ThreadConnection.h"

namespace varnel {

namespace {

constexpr qint64 kBitsPerCharacter = 10; // start, 8 data, stop

int characterTimesMs(double characters, qint64 baud)
{
    if (baud <= 0)
        return 0;
    const double ms = characters * kBitsPerCharacter * 1000.0 / static_cast<double>(baud);
    return static_cast<int>(std::ceil(ms));
}

QString openPortName(Settings* config, qint64* baud)
{
    if (!config)
        throw VarnelError(QStringLiteral("serial link started without settings"));
    SettingsLocker lock;
    const QString name = config->text(QStringLiteral("SERVER"), QStringLiteral("serial_port"));
    *baud = config->integer(QStringLiteral("SERVER"), QStringLiteral("baudrate"));
    return name;
}

} // namespace

SerialPort::SerialPort(Settings* config, DataQueue* que, AlarmQueue* aque, DataLog* datalog, ErrorLog* errlog,
                       const QString& name, Clock* clock, MissingPort missing)
    : m_config(config), m_datalog(datalog), m_errlog(errlog), m_clock(clock ? clock : Clock::system()),
      m_commands(config, aque, m_clock, [this](const QByteArray& bytes) { send_data(bytes); })
{
    setObjectName(name);
    m_portName = openPortName(config, &m_baud);
    m_quietMs = readQuietMs(m_baud);
    m_staleMs = staleFragmentMs(m_baud);
    try {
        m_device.open(m_portName, m_baud);
    } catch (const SerialDeviceError& e) {
        // SerialDeviceError names the port and the reason.
        if (missing == MissingPort::FailStart)
            throw;
        // Shown at once; the first cycle tries again and logs it as it logs
        // every failed reopen (once, then once a minute).
        portFailed(e);
        m_reopenAtMs = m_clock->monotonicMs();
        return;
    }
    portOpened();
}

int SerialPort::readQuietMs(qint64 baud)
{
    return std::max(kReadTimeoutMs, characterTimesMs(3.5, baud));
}

int SerialPort::staleFragmentMs(qint64 baud)
{
    return characterTimesMs(frame::kTelemetryLength, baud) + kStaleMarginMs;
}

SerialPort::~SerialPort()
{
    // Stops the thread if its owner has not (the end of a test that forgot to).
    requestStop();
    wait();
}

void SerialPort::run()
{
    // The configuration lookup of every report, between the report and its
    // acknowledgement, runs on one connection kept for the thread's life.
    storage::ThreadConnection database(DBUtil::dbPath());
    while (!m_stop.load()) {
        idleWait();
        if (m_stop.load())
            break;
        runOneCycle();
    }
}

void SerialPort::idleWait()
{
    // On real time, wait for input up to the poll interval so a request is
    // taken at once instead of on the next 5 ms tick. A virtual clock just moves.
    if (m_restPending)
        return; // the rest of the last read is examined at once
    if (m_clock == Clock::system() && m_device.isOpen())
        m_device.waitReadable(kPollMs);
    else
        m_clock->sleepMs(kPollMs);
}

void SerialPort::info(const QString& text)
{
    if (m_errlog)
        m_errlog->infoLog(text);
}

void SerialPort::reportFailure(int line, const QString& message)
{
    m_cycleFailed = true;
    if (!m_errlog)
        return;
    const qint64 now = m_clock->monotonicMs();
    const QString key = QString::number(line) + QLatin1Char('|') + message;
    if (key == m_failureKey) {
        if (now - m_failureLoggedMs < kRepeatReportMs) {
            ++m_failureRepeats;
            return;
        }
        m_errlog->errorLog(
            __FILE__, line,
            QStringLiteral("%1 (repeated %2 times since the last report)").arg(message).arg(m_failureRepeats + 1));
        m_failureLoggedMs = now;
        m_failureRepeats = 0;
        return;
    }
    endFailureStreak();
    m_errlog->errorLog(__FILE__, line, message);
    m_failureKey = key;
    m_failureMessage = message;
    m_failureLoggedMs = now;
    m_failureRepeats = 0;
}

void SerialPort::endFailureStreak()
{
    if (m_failureRepeats > 0)
        info(QStringLiteral("the previous failure was repeated %1 more times: %2")
                 .arg(m_failureRepeats)
                 .arg(m_failureMessage));
    m_failureKey.clear();
    m_failureMessage.clear();
    m_failureRepeats = 0;
}

void SerialPort::portFailed(const SerialDeviceError& e)
{
    m_device.close();
    m_buffer.clear(); // what is left of a frame cut by the failure is useless
    m_restPending = false;
    m_reopenAtMs = m_clock->monotonicMs() + kReopenDelayMs;
    StationStatus::instance().setSerial({true, false, m_portName, e.reason()});
}

void SerialPort::portOpened()
{
    StationStatus::instance().setSerial({true, true, m_portName, QString()});
}

bool SerialPort::reopenIfDue()
{
    const qint64 now = m_clock->monotonicMs();
    if (now < m_reopenAtMs)
        return false;
    m_reopenAtMs = now + kReopenDelayMs;
    m_device.open(m_portName, m_baud);
    portOpened();
    endFailureStreak();
    info(QStringLiteral("serial port %1 reopened").arg(m_portName));
    return true;
}

QString SerialPort::machex() const
{
    if (!m_config)
        throw VarnelError(QStringLiteral("no settings to read DEFAULT machex from"));
    SettingsLocker lock;
    return m_config->text(QStringLiteral("DEFAULT"), QStringLiteral("machex"));
}

void SerialPort::send_data(const QByteArray& bytes)
{
    try {
        m_clock->sleepMs(kReplyPauseMs);
        m_device.write(bytes);
        if (m_datalog)
            m_datalog->write(QStringLiteral("out:") + toHex(bytes));
    } catch (const std::exception& e) {
        reportFailure(__LINE__, QString::fromLocal8Bit(e.what()));
    }
}

void SerialPort::runOneCycle()
{
    runCycle([this](Cycle& cycle) {
        if (!m_device.isOpen() && !reopenIfDue())
            return false; // port down: queued commands wait for it
        if (m_restPending) {
            receiveStep(QByteArray(), m_buffer.size(), cycle);
            return true;
        }
        const int waiting = m_device.bytesWaiting();
        if (waiting > 0)
            receiveStep(m_device.readBurst(kReadChunk, m_quietMs), waiting, cycle);
        else
            dropStaleFragment();
        return true;
    });
}

void SerialPort::runOneCycleOn(const QByteArray& piece)
{
    if (m_restPending)
        runCycle([this](Cycle& cycle) {
            receiveStep(QByteArray(), m_buffer.size(), cycle);
            return true;
        });
    runCycle([&](Cycle& cycle) {
        receiveStep(piece, piece.size(), cycle);
        return true;
    });
}

void SerialPort::runCycle(const std::function<bool(Cycle&)>& step)
{
    m_cycleFailed = false;
    Cycle cycle;
    cycle.head = frame::NOT_ACCEPTABLE;
    // A request whose handling failed is still answered, with 4.06.
    const auto refuse = [&cycle] {
        cycle.head = frame::NOT_ACCEPTABLE;
        cycle.content.clear();
    };
    try {
        if (!step(cycle))
            return;
    } catch (const SerialDeviceError& e) {
        reportFailure(__LINE__, e.message());
        portFailed(e);
        refuse();
    } catch (const std::exception& e) {
        reportFailure(__LINE__, QString::fromLocal8Bit(e.what()));
        refuse();
    } catch (...) {
        reportFailure(__LINE__, QStringLiteral("unknown failure"));
        refuse();
    }
    finish(cycle);
    // A command goes out on every cycle that leaves no frame half read, after
    // the cycle's reply: on a line busy with reports there may be no quiet
    // cycle for minutes, and the alarm output must not wait for one. Never
    // in the middle of a frame: the command's pause and the concentrator's
    // answer would run into the rest of it.
    if (m_device.isOpen() && m_buffer.isEmpty())
        commandStep();
    if (!m_cycleFailed)
        endFailureStreak();
}

void SerialPort::commandStep()
{
    try {
        m_commands.commandStep();
    } catch (const SerialDeviceError& e) {
        reportFailure(__LINE__, e.message());
        portFailed(e);
    } catch (const std::exception& e) {
        reportFailure(__LINE__, QString::fromLocal8Bit(e.what()));
    }
}

void SerialPort::dropStaleFragment()
{
    // Only a quiet line ages a partial frame: a cycle that finds bytes waiting
    // cannot tell a late rest from the next frame, so the drop happens here,
    // before any new byte is read.
    if (m_buffer.isEmpty() || m_clock->monotonicMs() - m_lastByteMs <= m_staleMs)
        return;
    const QByteArray fragment = m_buffer;
    m_buffer.clear();
    logRefused(fragment.size(), fragment);
}

void SerialPort::logRefused(int count, const QByteArray& bytes)
{
    info(QStringLiteral(" NOT_ACCEPTABLE count:%1 内容为:%2").arg(count).arg(toHex(bytes)));
}

void SerialPort::receiveStep(const QByteArray& piece, int waiting, Cycle& cycle)
{
    // The rest of the last read was logged as it came in.
    const bool rest = std::exchange(m_restPending, false);
    if (!piece.isEmpty()) {
        m_buffer += piece;
        m_lastByteMs = m_clock->monotonicMs();
    }
    if (m_datalog && !rest)
        m_datalog->write(QStringLiteral("in:") + toHex(m_buffer));
    takeAnswers();

    const int n = m_buffer.size();
    // The start of a PUT, or of a telemetry frame once its head is complete: wait for the rest.
    if (n >= 2 && n <= 8 && frame::hasPutHead(m_buffer))
        return;
    if (n >= 8 && n < frame::kTelemetryLength && frame::hasTelemetryHead(m_buffer) &&
        m_buffer.at(7) == frame::kPayloadMarker)
        return;

    // A telemetry report has a fixed length: what follows it is the next piece.
    const int length = n > frame::kTelemetryLength && frame::hasTelemetryHead(m_buffer) ? frame::kTelemetryLength : n;
    QByteArray f = m_buffer.left(length);
    m_buffer.remove(0, length);
    m_restPending = !m_buffer.isEmpty();
    // The line is alive, whatever the frame turns out to be.
    StationStatus::instance().noteFrame(m_clock->nowMs());

    bool stamped = false;
    if (f.size() == frame::kTelemetryLength && frame::hasTelemetryHead(f)) {
        if (f.at(7) != frame::kPayloadMarker) {
            info(QStringLiteral("data parse error in:") + toHex(f));
            return;
        }
        f += coap::uint32BE(static_cast<quint32>(m_clock->nowSeconds()));
        stamped = true;
    }

    if (frame::isVersionFrame(f)) {
        m_commands.handleVersionFrame(f);
    } else if (frame::isAcknowledgement(f)) {
        m_commands.handleAcknowledgement(f);
    } else if (frame::isRequest(f)) {
        dispatch(f, stamped, cycle);
    } else {
        logRefused(waiting, f);
    }
}

void SerialPort::takeAnswers()
{
    constexpr int kAnswer = frame::kAcknowledgementMinLength;
    // Commands go out right after a reply, when the next report may begin:
    // an answer in front of a frame, or of the next answer, is taken off.
    while (m_buffer.size() > kAnswer && frame::isAcknowledgement(m_buffer)) {
        const QByteArray behind = m_buffer.mid(kAnswer);
        if (behind.at(0) != frame::kConfirmable && !frame::isAcknowledgement(behind))
            break;
        handleAnswer(m_buffer.left(kAnswer));
        m_buffer.remove(0, kAnswer);
    }
    // An answer right behind a frame within the quiet gap. Only an answer to
    // a pending command is cut, so payload bytes that merely look like one
    // stay in their frame; a telemetry report is cut at its own length.
    while (m_buffer.size() > kAnswer && !frame::hasTelemetryHead(m_buffer)) {
        const QByteArray last = m_buffer.right(kAnswer);
        if (!frame::isAcknowledgement(last) || last.at(4) != frame::kPayloadMarker ||
            !m_commands.isPending(frame::readUint16BE(last, 2)))
            break;
        handleAnswer(last);
        m_buffer.chop(kAnswer);
    }
}

void SerialPort::handleAnswer(const QByteArray& answer)
{
    // A result that cannot be stored must not cost the frame read with it.
    try {
        m_commands.handleAcknowledgement(answer);
    } catch (const std::exception& e) {
        reportFailure(__LINE__, QString::fromLocal8Bit(e.what()));
    }
}

void SerialPort::dispatch(const QByteArray& f, bool stamped, Cycle& cycle)
{
    const frame::Request request = frame::parseRequest(f);
    const QString name = frame::handlerName(request.code, request.uri);
    cycle.tail = frame::replyTail(request.messageId, request.payload);

    const Handler* handler = name.isNull() ? nullptr : m_handlers.find(name);
    if (!handler) {
        // The URI comes from the line: whatever it holds stays on one log line.
        info(QStringLiteral("no  method_name is ") + (name.isNull() ? QStringLiteral("None") : escapeControls(name)));
        return;
    }

    // Only a 48-byte frame, stamped on arrival, is a telemetry report. Any
    // other length is refused without the handler, whose length check cannot
    // tell a frame run 4 bytes into the next from a stamped one.
    HandlerResult result;
    if (request.code == frame::kPost && request.uri == QLatin1String("o2") && !stamped)
        info(kTelemetryLengthNotice);
    else
        result = (*handler)(request.payload);
    if (request.code == frame::kPost) {
        if (!result.isAccepted()) {
            info(QStringLiteral(" NOT_ACCEPTABLE parse data error:") + toHex(f));
            return;
        }
        if (request.uri == QLatin1String("o2"))
            CloudGateway::current()->forward(frame::forwardedTelemetry(f, machex()), m_errlog, m_config);
        if (result.configBytes.isEmpty()) {
            cycle.head = frame::CHANGED;
        } else {
            cycle.head = frame::CONTENT;
            cycle.content = frame::reply(frame::CONTENT, *cycle.tail, result.configBytes);
        }
    } else if (request.code == frame::kPut) {
        if (result.isAccepted()) {
            cycle.head = frame::CREATED;
            CloudGateway::current()->forward(f, m_errlog, m_config);
        }
    }
}

void SerialPort::finish(const Cycle& cycle)
{
    if (!cycle.tail)
        return;
    send_data(cycle.content.isEmpty() ? frame::reply(cycle.head, *cycle.tail) : cycle.content);
}

} // namespace varnel

#pragma once
// A serial line opened raw at 8N1 without flow control, on POSIX termios.
//
// termios rather than QSerialPort: the link thread polls in a plain loop with
// no Qt event loop, QSerialPort's waitFor* calls need one and tie the object to
// the thread that created it. A bare file descriptor works the same on a real
// UART, a USB converter and a pseudo-terminal, and lets the loop wait for input
// with poll(). Not shared between threads: only the link thread touches it.
#include <QByteArray>
#include <QString>

#include "common/VarnelError.h"

namespace varnel {

class SerialDeviceError : public VarnelError {
public:
    // "serial port <port>: <reason>"
    SerialDeviceError(const QString& port, const QString& reason)
        : VarnelError(QStringLiteral("serial port %1: %2").arg(port, reason)), m_reason(reason)
    {
    }
    // Why, without the port's name (the operator's tool tip names it already).
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens `name` at `baud`, 8 data bits, no parity, one stop bit, no flow
    // control, raw. Throws SerialDeviceError naming the port.
    void open(const QString& name, qint64 baud);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    QString name() const { return m_name; }

    // Received bytes waiting to be read. Throws when the line has hung up or
    // failed (unplugged converter, closed pseudo-terminal master).
    int bytesWaiting();

    // Reads up to `maxBytes`: returns as soon as that many have arrived, or
    // `timeoutMs` after the call began with whatever arrived by then.
    QByteArray read(int maxBytes, int timeoutMs);

    // Reads one burst of up to `maxBytes`: returns as soon as that many have
    // arrived, or once no byte has arrived for `quietMs` (the wait starts
    // again with every byte), so a frame paced by a slow line is read whole.
    QByteArray readBurst(int maxBytes, int quietMs);

    // Writes every byte, waiting at most `timeoutMs` for room in the output
    // buffer. Throws on failure or time-out.
    void write(const QByteArray& bytes, int timeoutMs = 1000);

    // Blocks until input is readable or `timeoutMs` passed. Returns true when
    // input (or a hang-up, which the next call reports) is there.
    bool waitReadable(int timeoutMs);

private:
    QByteArray readUntil(int maxBytes, int waitMs, bool restartOnByte);
    [[noreturn]] void fail(const QString& what, int err) const;
    int m_fd = -1;
    bool m_exclusive = false; // TIOCEXCL set, cleared again on close
    QString m_name;
};

} // namespace varnel

#pragma once
// A concentrator played on a real pseudo-terminal: the test holds the master
// side, the station opens slavePath() as its serial port. Everything the
// station writes can be read back here; bytes written here reach the station.
#include <QByteArray>
#include <QString>
#include <functional>

namespace varnel::test {

class PtyFixture {
public:
    PtyFixture(); // raw mode on both sides; ok() tells whether it worked
    ~PtyFixture();
    PtyFixture(const PtyFixture&) = delete;
    PtyFixture& operator=(const PtyFixture&) = delete;

    bool ok() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Writes all bytes to the station; false on failure.
    bool write(const QByteArray& bytes);
    // Writes one byte every `perByteUs` microseconds, as a UART at a given
    // speed delivers them (1042 at 9600 baud, 87 at 115200). Returns the
    // longest gap that actually lay between two bytes, in microseconds, so a
    // test can tell when a loaded machine broke the pacing; -1 on failure.
    qint64 writePaced(const QByteArray& bytes, int perByteUs);
    // Returns as soon as `n` bytes have come from the station (exactly n; the
    // rest stays for the next call), or what came until the deadline.
    QByteArray waitForBytes(int n, int deadlineMs);
    // Everything the station writes within `ms` (0: what it has written by now).
    QByteArray readFor(int ms);
    // Bytes written here that the station has not read yet.
    int unreadByStation() const;
    // Hangs the line up, as an unplugged converter would.
    void closeMaster();

private:
    void pump(int timeoutMs);
    int m_master = -1;
    int m_slave = -1; // kept open so the line exists before the station opens it
    QString m_slavePath;
    QByteArray m_received;
};

// Polls `condition` until it holds or `deadlineMs` passed; true when it held.
bool waitUntil(const std::function<bool()>& condition, int deadlineMs);

} // namespace varnel::test

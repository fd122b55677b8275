#pragma once
// The simulator's end of a pseudo-terminal: the station opens the slave side
// as its serial port. Raw mode, non-blocking, and tells whether the station
// has the line open.
#include <QByteArray>
#include <QString>

namespace varnel::sim {

class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // Creates the pair; false with `error` set on failure.
    bool open(QString* error);
    QString slavePath() const { return m_slavePath; }
    // The simulator's end, to be told when bytes arrive.
    int masterFd() const { return m_master; }

    // Points `linkPath` at the slave. An existing symlink is replaced; any
    // other file there is left alone and reported.
    bool createLink(const QString& linkPath, QString* error);
    void removeLink();

    // True while some process holds the slave side open.
    bool peerOpen() const;
    // Whatever has arrived (non-blocking; empty when nothing waits).
    QByteArray readAvailable();
    // Writes the whole frame; false when the line would not take it. With a
    // line speed set, the bytes leave as a UART at that speed sends them, and
    // the call returns once the last one is out.
    bool write(const QByteArray& bytes, QString* error);
    // Bits per second of the line; 0 (the default) writes as fast as the
    // terminal takes the bytes.
    void setBaud(int baud) { m_baud = baud; }

private:
    bool writeAll(const char* data, qint64 size, QString* error);
    int m_baud = 0;
    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
};

} // namespace varnel::sim

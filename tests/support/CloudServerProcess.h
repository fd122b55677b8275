#pragma once
// Runs the test cloud (tools/cloud_server, varnel-cloud-server) for one test:
// free loopback ports, its own temporary directory for the reply script, the
// instruments file and the records of what it received; stopped on
// destruction.
//
// Certificates: testCerts() makes one throwaway CA and server certificate per
// test process (never committed); otherCerts() a second, unrelated CA, for
// certificate-refusal tests.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace varnel::test {

struct CloudCerts {
    QString dir;
    QString caFile;
    QString certFile;
    QString keyFile;
    bool ok = false;
    QString error;
};

class CloudServerProcess {
public:
    struct Options {
        bool https = true;
        QString script; // initial reply rules
        QByteArray instrumentsJson = "{}";
        QString upfileUrl; // package address template ("{version}" replaced)
    };

    CloudServerProcess();
    explicit CloudServerProcess(const Options& options);
    ~CloudServerProcess();
    CloudServerProcess(const CloudServerProcess&) = delete;
    CloudServerProcess& operator=(const CloudServerProcess&) = delete;

    // Starts the server and waits until it listens; false with `error` set otherwise.
    bool start(QString* error = nullptr);
    void stop();

    quint16 coapPort() const { return m_coapPort; }
    quint16 httpsPort() const { return m_httpsPort; }
    QString baseUrl() const; // https://127.0.0.1:<port>
    QString caFile() const;  // the CA that signed the server's certificate

    // Replaces the reply rules / instruments (atomically; seen by the next request).
    void setScript(const QString& rules) const;
    void setInstruments(const QByteArray& json) const;

    // Datagrams received so far, as hex lines, in order.
    QStringList received() const;
    // HTTPS requests so far: "POST <path> <content type> <body>".
    QStringList httpRequests() const;
    // Waits (up to `timeoutMs`) until at least `count` datagrams were received.
    bool waitForReceived(int count, int timeoutMs = 5000) const;

    // The settings lines that point the station at this server (SERVER and URL sections' extra keys).
    QString serverKeys() const;
    QString urlKeys() const;

    static QString binary();
    static const CloudCerts& testCerts();
    static const CloudCerts& otherCerts();
    static CloudCerts makeCerts(const QString& dir);

private:
    void writeAtomically(const QString& name, const QByteArray& content) const;
    QStringList readLines(const QString& name) const;

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_coapPort = 0;
    quint16 m_httpsPort = 0;
};

} // namespace varnel::test

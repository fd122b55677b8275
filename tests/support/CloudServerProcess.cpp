#include "support/CloudServerProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <memory>

namespace varnel::test {

namespace {

CloudCerts* certsIn(const char* name)
{
    // Lives until the process ends; QTemporaryDir removes it then.
    static QTemporaryDir* root = new QTemporaryDir;
    auto* certs = new CloudCerts(CloudServerProcess::makeCerts(root->filePath(QLatin1String(name))));
    return certs;
}

} // namespace

QString CloudServerProcess::binary()
{
    return QStringLiteral(VARNEL_BINARY_DIR "/tools/cloud_server/varnel-cloud-server");
}

CloudCerts CloudServerProcess::makeCerts(const QString& dir)
{
    CloudCerts c;
    c.dir = dir;
    c.caFile = dir + QStringLiteral("/ca.pem");
    c.certFile = dir + QStringLiteral("/server.pem");
    c.keyFile = dir + QStringLiteral("/server.key");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binary(), {QStringLiteral("--make-certs"), dir});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        c.error = QStringLiteral("making certificates failed: %1 %2")
                      .arg(p.errorString(), QString::fromLocal8Bit(p.readAll()));
        return c;
    }
    c.ok = QFile::exists(c.caFile) && QFile::exists(c.certFile) && QFile::exists(c.keyFile);
    if (!c.ok)
        c.error = QStringLiteral("certificate files missing in %1").arg(dir);
    return c;
}

const CloudCerts& CloudServerProcess::testCerts()
{
    static const CloudCerts* certs = certsIn("trusted");
    return *certs;
}

const CloudCerts& CloudServerProcess::otherCerts()
{
    static const CloudCerts* certs = certsIn("unrelated");
    return *certs;
}

CloudServerProcess::CloudServerProcess() : CloudServerProcess(Options{}) {}

CloudServerProcess::CloudServerProcess(const Options& options) : m_options(options) {}

CloudServerProcess::~CloudServerProcess()
{
    stop();
}

void CloudServerProcess::writeAtomically(const QString& name, const QByteArray& content) const
{
    QSaveFile f(m_dir.filePath(name));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(content);
        f.commit();
    }
}

QStringList CloudServerProcess::readLines(const QString& name) const
{
    QFile f(m_dir.filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Only whole lines count; the server ends each with a line break.
    lines.removeLast();
    return lines;
}

void CloudServerProcess::setScript(const QString& rules) const
{
    writeAtomically(QStringLiteral("script.txt"), rules.toUtf8());
}

void CloudServerProcess::setInstruments(const QByteArray& json) const
{
    writeAtomically(QStringLiteral("instruments.json"), json);
}

bool CloudServerProcess::start(QString* error)
{
    QString why;
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        stop();
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary directory"));
    setScript(m_options.script);
    setInstruments(m_options.instrumentsJson);
    QStringList args = {QStringLiteral("--bind"),      QStringLiteral("127.0.0.1"),
                        QStringLiteral("--coap-port"), QStringLiteral("0"),
                        QStringLiteral("--script"),    m_dir.filePath(QStringLiteral("script.txt")),
                        QStringLiteral("--record"),    m_dir.filePath(QStringLiteral("received.txt")),
                        QStringLiteral("--port-file"), m_dir.filePath(QStringLiteral("ports.txt"))};
    if (m_options.https) {
        const CloudCerts& certs = testCerts();
        if (!certs.ok)
            return fail(certs.error);
        args << QStringLiteral("--https-port") << QStringLiteral("0") << QStringLiteral("--cert") << certs.certFile
             << QStringLiteral("--key") << certs.keyFile << QStringLiteral("--instruments")
             << m_dir.filePath(QStringLiteral("instruments.json")) << QStringLiteral("--http-record")
             << m_dir.filePath(QStringLiteral("http.txt"));
        if (!m_options.upfileUrl.isEmpty())
            args << QStringLiteral("--upfile-url") << m_options.upfileUrl;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(binary(), args);
    if (!m_process.waitForStarted(10000))
        return fail(QStringLiteral("cannot start %1: %2").arg(binary(), m_process.errorString()));

    QElapsedTimer waited;
    waited.start();
    const QString portFile = m_dir.filePath(QStringLiteral("ports.txt"));
    while (!QFile::exists(portFile)) {
        if (m_process.state() == QProcess::NotRunning)
            return fail(QStringLiteral("cloud server ended at start, exit code %1").arg(m_process.exitCode()));
        if (waited.elapsed() > 20000)
            return fail(QStringLiteral("cloud server did not come up"));
        QThread::msleep(10);
    }
    QFile f(portFile);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the port file"));
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("coap="))
            m_coapPort = quint16(line.mid(5).toUInt());
        else if (line.startsWith("https="))
            m_httpsPort = quint16(line.mid(6).toUInt());
    }
    if (m_coapPort == 0 || (m_options.https && m_httpsPort == 0))
        return fail(QStringLiteral("bad port file"));
    return true;
}

void CloudServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString CloudServerProcess::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_httpsPort);
}

QString CloudServerProcess::caFile() const
{
    return testCerts().caFile;
}

QStringList CloudServerProcess::received() const
{
    return readLines(QStringLiteral("received.txt"));
}

QStringList CloudServerProcess::httpRequests() const
{
    return readLines(QStringLiteral("http.txt"));
}

bool CloudServerProcess::waitForReceived(int count, int timeoutMs) const
{
    QElapsedTimer waited;
    waited.start();
    while (received().size() < count) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QString CloudServerProcess::serverKeys() const
{
    return QStringLiteral("coap_host = 127.0.0.1\ncoap_port = %1\n").arg(m_coapPort);
}

QString CloudServerProcess::urlKeys() const
{
    return QStringLiteral("cloud_base_url = %1\nca_file = %2\n").arg(baseUrl(), caFile());
}

} // namespace varnel::test

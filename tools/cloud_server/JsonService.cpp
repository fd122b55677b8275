#include "JsonService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <cstdio>

#include "ScriptSource.h"

namespace cloudsim {

namespace {

constexpr int kMaxHead = 16 * 1024;
constexpr int kMaxBody = 1024 * 1024;

QByteArray reply(const char* code, const char* msg, const QJsonObject& body)
{
    QJsonObject header;
    header.insert(QStringLiteral("code"), QLatin1String(code));
    header.insert(QStringLiteral("msg"), QLatin1String(msg));
    QJsonObject root;
    root.insert(QStringLiteral("header"), header);
    root.insert(QStringLiteral("body"), body);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The inner header of an envelope {"data": "<inner JSON>"}, or an empty object.
QJsonObject envelopeHeader(const QByteArray& body)
{
    const QJsonDocument outer = QJsonDocument::fromJson(body);
    const QString inner = outer.object().value(QStringLiteral("data")).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(inner.toUtf8());
    return doc.object().value(QStringLiteral("header")).toObject();
}

QByteArray httpResponse(int status, const QByteArray& body)
{
    const char* text = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + text + "\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

} // namespace

JsonService::JsonService(ScriptSource* script, const Config& config, QObject* parent)
    : QTcpServer(parent), m_script(script), m_config(config), m_record(config.recordPath)
{
}

bool JsonService::start(const QHostAddress& address, quint16 port, QString* error)
{
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("this Qt has no TLS support");
        return false;
    }
    m_chain = QSslCertificate::fromPath(m_config.certFile, QSsl::Pem);
    if (m_chain.isEmpty()) {
        *error = QStringLiteral("no certificate in %1").arg(m_config.certFile);
        return false;
    }
    QFile keyFile(m_config.keyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read key %1").arg(m_config.keyFile);
        return false;
    }
    const QByteArray keyPem = keyFile.readAll();
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        m_key = QSslKey(keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!m_key.isNull())
            break;
    }
    if (m_key.isNull()) {
        *error = QStringLiteral("cannot load private key %1").arg(m_config.keyFile);
        return false;
    }
    if (!m_record.fileName().isEmpty() && !m_record.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error = QStringLiteral("cannot open record file %1").arg(m_record.fileName());
        return false;
    }
    if (!listen(address, port)) {
        *error = QStringLiteral("cannot listen on TCP %1:%2: %3").arg(address.toString()).arg(port).arg(errorString());
        return false;
    }
    return true;
}

void JsonService::incomingConnection(qintptr handle)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    socket->setLocalCertificateChain(m_chain);
    socket->setPrivateKey(m_key);
    socket->setProtocol(QSsl::TlsV1_2OrLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onData(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses our certificate just goes away; nothing to do here.
    connect(socket, &QAbstractSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
        socket->abort();
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void JsonService::onData(QSslSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHead)
            socket->disconnectFromHost();
        return;
    }
    Request request;
    qint64 contentLength = 0;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    bool expectContinue = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            contentLength = value.toLongLong();
        else if (name == "content-type")
            request.contentType = value;
        else if (name == "expect" && value.toLower() == "100-continue")
            expectContinue = true;
    }
    if (contentLength < 0 || contentLength > kMaxBody) {
        socket->write(httpResponse(400, reply("000400", "bad request", {})));
        socket->disconnectFromHost();
        return;
    }
    if (buffer.size() - (headEnd + 4) < contentLength) {
        if (expectContinue && !socket->property("continued").toBool()) {
            socket->setProperty("continued", true);
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    if (socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    request.body = buffer.mid(headEnd + 4, int(contentLength));

    if (m_record.isOpen()) {
        m_record.write(request.method + ' ' + request.path + ' ' +
                       (request.contentType.isEmpty() ? QByteArray("-") : request.contentType) + ' ' +
                       QByteArray(request.body).replace('\n', "\\n") + '\n');
        m_record.flush();
    }
    bool silent = false;
    int status = 200;
    const QByteArray body = answer(request, &silent, &status);
    if (silent)
        return; // keep the connection open, answer nothing
    socket->write(httpResponse(status, body));
    socket->disconnectFromHost();
}

QByteArray JsonService::answer(const Request& request, bool* silent, int* status)
{
    const HttpRule rule = m_script->current().httpRule(QString::fromUtf8(request.path));
    if (rule.kind == HttpRule::Kind::Silence) {
        *silent = true;
        return {};
    }
    if (rule.kind == HttpRule::Kind::Raw)
        return rule.body;
    if (request.method != "POST") {
        *status = 400;
        return reply("000400", "POST expected", {});
    }
    if (request.path == "/repeaterapp/getinfobyid")
        return baseData(request.body);
    if (request.path == "/repeaterapp/getupfileurl")
        return packageAddress(request.body);
    *status = 404;
    return reply("000404", "no such service", {});
}

QByteArray JsonService::baseData(const QByteArray& body)
{
    const QJsonObject header = envelopeHeader(body);
    const QJsonValue pid = header.value(QStringLiteral("pid"));
    if (!pid.isDouble())
        return reply("000002", "bad request", {});
    const QString key = QString::number(qint64(pid.toDouble()));
    QFile f(m_config.instrumentsFile);
    QJsonObject instruments;
    if (f.open(QIODevice::ReadOnly))
        instruments = QJsonDocument::fromJson(f.readAll()).object();
    if (!instruments.contains(key))
        return reply("000001", "unknown instrument", {});
    return reply("000000", "ok", instruments.value(key).toObject());
}

QByteArray JsonService::packageAddress(const QByteArray& body)
{
    const QJsonObject header = envelopeHeader(body);
    const QString version = header.value(QStringLiteral("version")).toString();
    if (header.value(QStringLiteral("machex")).toString().isEmpty() || version.isEmpty())
        return reply("000002", "bad request", {});
    if (m_config.upfileUrl.isEmpty())
        return reply("000001", "no package", {});
    QJsonObject out;
    QString url = m_config.upfileUrl;
    out.insert(QStringLiteral("forever_url"), url.replace(QStringLiteral("{version}"), version));
    return reply("000000", "ok", out);
}

} // namespace cloudsim

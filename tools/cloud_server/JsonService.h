#pragma once
// The HTTPS JSON face of the test cloud: POST /repeaterapp/getinfobyid answers
// the base data of the instruments in the instruments file (a JSON object
// product_id -> body, read again for every request); POST
// /repeaterapp/getupfileurl answers the package address template with
// "{version}" replaced. Every request is written to the HTTP record file as
// one line: "POST <path> <content type> <body>".
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

namespace cloudsim {

class ScriptSource;

class JsonService : public QTcpServer {
    Q_OBJECT
public:
    struct Config {
        QString certFile;
        QString keyFile;
        QString instrumentsFile;
        QString upfileUrl; // empty: no package is offered
        QString recordPath;
    };

    JsonService(ScriptSource* script, const Config& config, QObject* parent = nullptr);
    bool start(const QHostAddress& address, quint16 port, QString* error);

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };
    void onData(QSslSocket* socket);
    QByteArray answer(const Request& request, bool* silent, int* status);
    QByteArray baseData(const QByteArray& body);
    QByteArray packageAddress(const QByteArray& body);

    ScriptSource* m_script;
    Config m_config;
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
    QFile m_record;
};

} // namespace cloudsim

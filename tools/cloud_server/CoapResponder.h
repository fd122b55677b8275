#pragma once
// The CoAP face of the test cloud: answers each datagram as the reply script
// says and writes every datagram it receives, as hex, one line each, to the
// record file.
#include <QFile>
#include <QObject>
#include <QUdpSocket>

#include "ReplyScript.h"

namespace cloudsim {

class ScriptSource;

class CoapResponder : public QObject {
    Q_OBJECT
public:
    CoapResponder(ScriptSource* script, const QString& recordPath, QObject* parent = nullptr);
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_socket.localPort(); }

private:
    void onReadyRead();

    ScriptSource* m_script;
    QUdpSocket m_socket;
    QUdpSocket m_spoofSocket; // another port of this host, for "spoof" replies
    QFile m_record;
};

} // namespace cloudsim

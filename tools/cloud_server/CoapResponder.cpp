#include "CoapResponder.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <cstdio>

#include "ScriptSource.h"

namespace cloudsim {

CoapResponder::CoapResponder(ScriptSource* script, const QString& recordPath, QObject* parent)
    : QObject(parent), m_script(script), m_record(recordPath)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &CoapResponder::onReadyRead);
}

bool CoapResponder::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (!m_socket.bind(address, port)) {
        *error =
            QStringLiteral("cannot bind UDP %1:%2: %3").arg(address.toString()).arg(port).arg(m_socket.errorString());
        return false;
    }
    if (!m_spoofSocket.bind(address, 0)) {
        *error = QStringLiteral("cannot bind a second UDP port: %1").arg(m_spoofSocket.errorString());
        return false;
    }
    if (!m_record.fileName().isEmpty() && !m_record.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error = QStringLiteral("cannot open record file %1").arg(m_record.fileName());
        return false;
    }
    return true;
}

void CoapResponder::onReadyRead()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram in = m_socket.receiveDatagram(65536);
        const QByteArray data = in.data();
        if (m_record.isOpen()) {
            m_record.write(data.toHex() + '\n');
            m_record.flush();
        }
        const QString uri = requestUri(data);
        const QByteArray messageId = data.mid(2, 2);
        const ReplyScript script = m_script->current();
        const QHostAddress to = in.senderAddress();
        const quint16 port = quint16(in.senderPort());
        for (const CoapRule& rule : script.coapRules(uri)) {
            if (rule.kind == CoapRule::Kind::Silence)
                continue;
            const QByteArray reply = ReplyScript::replyBytes(rule, messageId);
            QUdpSocket* out = rule.spoof ? &m_spoofSocket : &m_socket;
            auto send = [out, reply, to, port] {
                if (out->writeDatagram(reply, to, port) != reply.size())
                    std::fprintf(stderr, "coap: reply not sent: %s\n", qPrintable(out->errorString()));
            };
            if (rule.delayMs > 0)
                QTimer::singleShot(rule.delayMs, this, send);
            else
                send();
        }
    }
}

} // namespace cloudsim

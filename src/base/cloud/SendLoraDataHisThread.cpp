#include "cloud/SendLoraDataHisThread.h"

#include <QRandomGenerator>
#include <atomic>
#include <optional>

#include "cloud/CloudFailure.h"
#include "cloud/CloudTask.h"
#include "cloud/UdpExchange.h"
#include "common/CoapMessage.h"
#include "common/StationStatus.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "settings/Constants.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"

namespace varnel {

namespace {

// Strict hex: QByteArray::fromHex would skip bad characters silently.
bool decodeHex(const QString& text, QByteArray& out)
{
    if (text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!ok)
            return false;
    }
    out = QByteArray::fromHex(text.toLatin1());
    return true;
}

QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

struct Row {
    qlonglong id = 0;
    QString content;
};

} // namespace

SendLoraDataHisThread::SendLoraDataHisThread(ErrorLog* errlog) : SendLoraDataHisThread(errlog, Options{}) {}

SendLoraDataHisThread::SendLoraDataHisThread(ErrorLog* errlog, const Options& options)
    : m_errlog(errlog), m_options(options)
{
    if (!m_options.random)
        m_options.random = [] { return int(QRandomGenerator::global()->bounded(10000)); };
}

void SendLoraDataHisThread::start()
{
    QString why;
    if (cloudtask::startOwned(this, &why))
        return;
    VARNEL_ERRLOG(m_errlog, QStringLiteral("cannot start resend thread: %1").arg(why));
    delete this;
}

QByteArray SendLoraDataHisThread::messageId(int number)
{
    if (number < 0 || number > 9999)
        throw VarnelError(QStringLiteral("message number %1 outside 0..9999").arg(number));
    return QByteArray::fromHex(QString::asprintf("%04d", number).toLatin1());
}

QByteArray SendLoraDataHisThread::combinedDatagram(const QList<QByteArray>& reports, int messageNumber)
{
    QByteArray payload;
    payload.reserve(56 * reports.size());
    for (const QByteArray& report : reports) {
        if (report.size() != kReportHexLength / 2)
            throw VarnelError(QStringLiteral("stored report of %1 bytes, 64 expected").arg(report.size()));
        payload.append(report.mid(8));
    }
    const QByteArray id = messageId(messageNumber);
    return coap::request(coap::Code::Post, quint16((quint8(id.at(0)) << 8) | quint8(id.at(1))), QByteArrayLiteral("06"),
                         payload);
}

void SendLoraDataHisThread::run()
{
    // A cycle against a slow cloud can outlast the 300 s between cycles; two
    // at once would send the same rows twice.
    static std::atomic<bool> running{false};
    bool idle = false;
    if (!running.compare_exchange_strong(idle, true)) {
        if (m_errlog)
            m_errlog->infoLog(QStringLiteral("resend cycle skipped: the previous one is still sending"));
        return;
    }
    VARNEL_RUN_LOGGED(m_errlog, QString(), [this] { cycle(); });
    running = false;
}

void SendLoraDataHisThread::cycle()
{
    m_exchanges = 0;
    m_delivered = 0;
    // What the status strip shows as waiting, counted afresh each cycle.
    DBSqlHandle::recountUnsent();
    auto toRows = [](const RecordList& records) {
        QList<Row> rows;
        for (const Record& r : records)
            rows.append(Row{r.value(QStringLiteral("id")).toLongLong(), r.value(QStringLiteral("content")).toString()});
        return rows;
    };
    const conf::CloudEndpoints cloud = conf::cloudEndpoints(m_options.config);
    while (m_exchanges < m_options.maxExchanges) {
        // A row whose res is null has never been marked: it is not "ERROR".
        QList<Row> batch = toRows(
            DBUtil::executeQuery(QStringLiteral("SELECT id, content FROM rowdata_send "
                                                "WHERE (res IS NULL OR res <> 'ERROR') AND length(content) = ? "
                                                "ORDER BY id DESC LIMIT ?"),
                                 {kReportHexLength, kBatchSize}));
        const bool reports = !batch.isEmpty();
        if (!reports) {
            batch = toRows(
                DBUtil::executeQuery(QStringLiteral("SELECT id, content FROM rowdata_send "
                                                    "WHERE (res IS NULL OR res <> 'ERROR') AND length(content) <> ? "
                                                    "ORDER BY id DESC LIMIT 1"),
                                     {kReportHexLength}));
            if (batch.isEmpty())
                return;
        }

        // A row that is not hex can never be sent: it is given up alone, so
        // it does not hold back the rows beside it.
        QList<QByteArray> datagrams;
        QVariantList ids;
        for (const Row& row : batch) {
            QByteArray bytes;
            if (decodeHex(row.content, bytes)) {
                datagrams.append(bytes);
                ids.append(row.id);
                continue;
            }
            VARNEL_ERRLOG(m_errlog, QStringLiteral("stored datagram %1 is not hex text; marked ERROR").arg(row.id));
            if (!DBUtil::insertOrUpdateOne(QStringLiteral("UPDATE rowdata_send SET res = 'ERROR' WHERE id = ?"),
                                           {row.id}))
                return; // it would be chosen again and again
            StationStatus::instance().addCloudPending(-1);
        }
        if (datagrams.isEmpty())
            continue;

        const QByteArray datagram = reports ? combinedDatagram(datagrams, m_options.random()) : datagrams.first();
        ++m_exchanges;
        if (!exchange(cloud, datagram, ids))
            return;
        ++m_delivered;
    }
}

bool SendLoraDataHisThread::exchange(const conf::CloudEndpoints& cloud, const QByteArray& datagram,
                                     const QVariantList& ids)
{
    const QString idList = placeholders(ids.size());
    const UdpExchangeResult r = UdpExchange::exchange(cloud.coapHost, cloud.coapPort, datagram, kMaxReply,
                                                      m_options.replyTimeoutMs);
    StationStatus& status = StationStatus::instance();
    status.noteCloudAnswer(r.status == UdpExchangeResult::Status::Reply);
    switch (r.status) {
    case UdpExchangeResult::Status::Reply: {
        // Any stock CoAP server may answer: 2.04 Changed or 2.01 Created
        // (a POST that made a resource) both mean the cloud took the data.
        const std::optional<coap::Message> reply = coap::parse(r.reply);
        const bool accepted = reply && (reply->isAcknowledgementOf(coap::Code::Changed) ||
                                        reply->isAcknowledgementOf(coap::Code::Created));
        if (accepted) {
            // Kept rows would be sent again: the cycle stops when they cannot go.
            const bool deleted = DBUtil::insertOrUpdateOne(
                QStringLiteral("DELETE FROM rowdata_send WHERE id IN (%1)").arg(idList), ids);
            if (deleted)
                status.addCloudPending(-ids.size());
            return deleted;
        }
        // Refused: given up, no longer waiting.
        if (DBUtil::insertOrUpdateOne(
                QStringLiteral("UPDATE rowdata_send SET res = 'ERROR' WHERE id IN (%1)").arg(idList), ids))
            status.addCloudPending(-ids.size());
        return false;
    }
    case UdpExchangeResult::Status::Timeout:
        // res holds a count as text; the empty text (or anything not a number) counts as 0.
        DBUtil::insertOrUpdateOne(
            QStringLiteral("UPDATE rowdata_send SET res = CAST(CAST(COALESCE(res, '') AS INTEGER) + 1 AS TEXT) "
                           "WHERE id IN (%1)")
                .arg(idList),
            ids);
        VARNEL_ERRLOG(m_errlog, r.error);
        return false;
    case UdpExchangeResult::Status::Failure:
        VARNEL_ERRLOG(m_errlog, r.error);
        break;
    }
    return false;
}

} // namespace varnel

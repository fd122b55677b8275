#include "cloud/SendLoraDataHisThread.h"

#include <QRandomGenerator>

#include "cloud/CloudFailure.h"
#include "cloud/CloudTask.h"
#include "cloud/UdpExchange.h"
#include "log/ErrorLog.h"
#include "settings/Constants.h"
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
    QByteArray out;
    out.reserve(8 + 56 * reports.size());
    out.append(char(0x40));
    out.append(char(0x02));
    out.append(messageId(messageNumber));
    out.append(char(0xB2));
    out.append("06", 2);
    out.append(char(0xFF));
    for (const QByteArray& report : reports) {
        if (report.size() != kReportHexLength / 2)
            throw VarnelError(QStringLiteral("stored report of %1 bytes, 64 expected").arg(report.size()));
        out.append(report.mid(8));
    }
    return out;
}

void SendLoraDataHisThread::run()
{
    cloudtask::runLogged(m_errlog, [this] {
        auto toRows = [](const RecordList& records) {
            QList<Row> rows;
            for (const Record& r : records)
                rows.append(Row{r.value(QStringLiteral("id")).toLongLong(), r.value(QStringLiteral("content")).toString()});
            return rows;
        };
        // A row whose res is null has never been marked: it is not "ERROR".
        QList<Row> batch = toRows(DBUtil::executeQuery(
            QStringLiteral("SELECT id, content FROM rowdata_send "
                           "WHERE (res IS NULL OR res <> 'ERROR') AND length(content) = ? "
                           "ORDER BY id DESC LIMIT ?"),
            {kReportHexLength, kBatchSize}));
        QByteArray datagram;
        if (batch.isEmpty()) {
            batch = toRows(DBUtil::executeQuery(
                QStringLiteral("SELECT id, content FROM rowdata_send "
                               "WHERE (res IS NULL OR res <> 'ERROR') AND length(content) <> ? "
                               "ORDER BY id DESC LIMIT 1"),
                {kReportHexLength}));
            if (batch.isEmpty())
                return;
            if (!decodeHex(batch.first().content, datagram))
                VARNEL_CLOUD_FAIL(QStringLiteral("stored datagram %1 is not hex text").arg(batch.first().id));
        } else {
            QList<QByteArray> reports;
            for (const Row& row : batch) {
                QByteArray bytes;
                if (!decodeHex(row.content, bytes))
                    VARNEL_CLOUD_FAIL(QStringLiteral("stored datagram %1 is not hex text").arg(row.id));
                reports.append(bytes);
            }
            datagram = combinedDatagram(reports, m_options.random());
        }

        QVariantList ids;
        for (const Row& row : batch)
            ids.append(row.id);
        const QString idList = placeholders(ids.size());

        const conf::CloudEndpoints ep = conf::cloudEndpoints(m_options.config);
        const UdpExchangeResult r =
            UdpExchange::exchange(ep.coapHost, ep.coapPort, datagram, kMaxReply, m_options.replyTimeoutMs);
        switch (r.status) {
        case UdpExchangeResult::Status::Reply:
            if (r.reply.startsWith(QByteArray("\x60\x44", 2)))
                DBUtil::insertOrUpdateOne(QStringLiteral("DELETE FROM rowdata_send WHERE id IN (%1)").arg(idList), ids);
            else
                DBUtil::insertOrUpdateOne(
                    QStringLiteral("UPDATE rowdata_send SET res = 'ERROR' WHERE id IN (%1)").arg(idList), ids);
            break;
        case UdpExchangeResult::Status::Timeout:
            // res holds a count as text; the empty text (or anything not a number) counts as 0.
            DBUtil::insertOrUpdateOne(
                QStringLiteral("UPDATE rowdata_send SET res = CAST(CAST(COALESCE(res, '') AS INTEGER) + 1 AS TEXT) "
                               "WHERE id IN (%1)")
                    .arg(idList),
                ids);
            VARNEL_ERRLOG(m_errlog, r.error);
            break;
        case UdpExchangeResult::Status::Failure:
            VARNEL_ERRLOG(m_errlog, r.error);
            break;
        }
    });
}

} // namespace varnel

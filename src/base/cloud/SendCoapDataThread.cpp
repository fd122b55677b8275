#include "cloud/SendCoapDataThread.h"

#include "cloud/CloudFailure.h"
#include "cloud/CloudTask.h"
#include "cloud/CloudWebService.h"
#include "literal/LiteralParser.h"
#include "cloud/UdpExchange.h"
#include "common/AppPaths.h"
#include "common/Clock.h"
#include "common/CoapMessage.h"
#include "common/Hex.h"
#include "common/LogText.h"
#include "common/NumberText.h"
#include "common/StationStatus.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
#include "settings/Constants.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "storage/DBSqlHandle.h"
#include "storage/DBUtil.h"

namespace varnel {

namespace {

const QString kDefault = QStringLiteral("DEFAULT");
const QString kUpgradeParam = QStringLiteral("pelmar_back");
const QString kAboutUpdateImage = QStringLiteral("static/image/about_update.png");

// The text form of an entry member; entries carry texts or numbers.
QString memberText(const QVariantMap& entry, const QString& key)
{
    auto it = entry.constFind(key);
    if (it == entry.constEnd())
        VARNEL_CLOUD_FAIL(QStringLiteral("configuration entry without '%1'").arg(key));
    const QVariant& v = *it;
    switch (v.userType()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return numberText(v.toDouble());
    default:
        VARNEL_CLOUD_FAIL(QStringLiteral("configuration entry member '%1' is not a text or a number").arg(key));
    }
}

qlonglong memberId(const QVariantMap& entry)
{
    auto it = entry.constFind(QStringLiteral("id"));
    if (it == entry.constEnd())
        VARNEL_CLOUD_FAIL(QStringLiteral("configuration entry without 'id'"));
    if (it->userType() == QMetaType::LongLong)
        return it->toLongLong();
    if (it->userType() == QMetaType::QString) {
        bool ok = false;
        const qlonglong id = it->toString().trimmed().toLongLong(&ok, 10);
        if (ok)
            return id;
    }
    VARNEL_CLOUD_FAIL(QStringLiteral("configuration entry id is not a whole number"));
}

QString withoutBlanks(QString s)
{
    return s.remove(QLatin1Char(' '));
}

} // namespace

SendCoapDataThread::SendCoapDataThread(const QByteArray& send_bytes, ErrorLog* errlog, Settings* config)
    : SendCoapDataThread(send_bytes, errlog, config, Options{})
{
}

SendCoapDataThread::SendCoapDataThread(const QByteArray& send_bytes, ErrorLog* errlog, Settings* config,
                                       const Options& options)
    : m_bytes(send_bytes), m_errlog(errlog), m_config(config), m_options(options)
{
    if (!m_options.clock)
        m_options.clock = Clock::system();
    if (!m_config && !Settings::shared()) {
        SettingsLocker lock;
        VARNEL_RUN_LOGGED(m_errlog, QString(),
                          [this] { m_private = Settings::load(AppPaths::path(conf::config_file_path)); });
    }
}

SendCoapDataThread::~SendCoapDataThread() = default;

Settings* SendCoapDataThread::settings()
{
    if (m_config)
        return m_config;
    if (Settings* shared = Settings::shared())
        return shared;
    return m_private.get();
}

void SendCoapDataThread::run()
{
    const qint64 now = m_options.clock->nowSeconds();
    QString host;
    quint16 port = 0;
    if (!endpoint(&host, &port))
        return;
    finish(UdpExchange::exchange(host, port, m_bytes, kMaxReply, m_options.replyTimeoutMs), now);
}

bool SendCoapDataThread::endpoint(QString* host, quint16* port)
{
    bool ok = false;
    VARNEL_RUN_LOGGED(m_errlog, QString(), [&] {
        Settings* s = settings();
        const conf::CloudEndpoints ep = s ? conf::cloudEndpoints(s) : conf::CloudEndpoints{};
        *host = ep.coapHost;
        *port = ep.coapPort;
        ok = true;
    });
    if (!ok)
        DBSqlHandle::insertSendCloudRes(m_bytes, false);
    return ok;
}

void SendCoapDataThread::finish(const UdpExchangeResult& r, qint64 sentAt)
{
    m_sent = false;
    std::optional<QString> replyHex;
    VARNEL_RUN_LOGGED(m_errlog, QString(), [&] {
        switch (r.status) {
        case UdpExchangeResult::Status::Reply:
            handleReply(r.reply, sentAt);
            m_sent = true;
            replyHex = toHex(r.reply);
            break;
        case UdpExchangeResult::Status::Timeout:
            VARNEL_ERRLOG(m_errlog, r.error);
            if (m_errlog)
                m_errlog->infoLog(toHex(m_bytes));
            break;
        case UdpExchangeResult::Status::Failure:
            VARNEL_ERRLOG(m_errlog, r.error);
            break;
        }
    });
    StationStatus::instance().noteCloudAnswer(m_sent);
    // The access layer logs its own failures and never throws.
    DBSqlHandle::insertSendCloudRes(m_bytes, m_sent, replyHex);
}

void SendCoapDataThread::handleReply(const QByteArray& reply, qint64 now)
{
    // Any reply is a delivery (2.01 Created and 2.04 Changed alike); only a
    // 2.05 Content carries something to act on. The reply is read as a whole
    // CoAP message: a token or options (whose values may hold 0xFF) come
    // before the payload.
    const std::optional<coap::Message> message = coap::parse(reply);
    if (!message || !message->isAcknowledgementOf(coap::Code::Content) || !message->payloadMarker)
        return; // 4.06, an unreadable reply, an empty 2.05 or anything else: nothing to do
    const QByteArray& payload = message->payload;
    if (payload.size() == 12)
        closeServerEntries(QString::fromLatin1(payload), now);
    else
        queueEntries(payload, now);
}

void SendCoapDataThread::closeServerEntries(const QString& productId, qint64 now)
{
    DBUtil::insertOrUpdateOne(QStringLiteral("UPDATE device_config_log SET status = 'server', end_time = ? "
                                             "WHERE product_id = ? AND status IN ('1', '2') "
                                             "AND (end_time IS NULL OR end_time = '') AND cloud_id > 0"),
                              {now, productId});
}

void SendCoapDataThread::queueEntries(const QByteArray& payload, qint64 now)
{
    const LiteralResult parsed = LiteralParser::parseUtf8(payload);
    if (!parsed)
        VARNEL_CLOUD_FAIL(QStringLiteral("reply payload is not a literal list: %1 at %2: %3")
                              .arg(parsed.error)
                              .arg(parsed.offset)
                              .arg(toHex(payload.left(256))));
    if (parsed.value.userType() != QMetaType::QVariantList)
        VARNEL_CLOUD_FAIL(QStringLiteral("reply payload is not a list: %1").arg(toHex(payload.left(256))));

    const QVariantList entries = parsed.value.toList();
    for (const QVariant& item : entries) {
        if (item.userType() != QMetaType::QVariantMap)
            VARNEL_CLOUD_FAIL(QStringLiteral("configuration entry is not a record"));
        const QVariantMap entry = item.toMap();
        const qlonglong cloudId = memberId(entry);
        const QString productId = memberText(entry, QStringLiteral("product_id"));
        const QString uri = memberText(entry, QStringLiteral("uri")).trimmed();
        const QString param = memberText(entry, QStringLiteral("param"));
        const QString val = memberText(entry, QStringLiteral("val"));

        if (param == kUpgradeParam)
            upgradeNotice(productId, val);

        // A cloud entry is stored once; the partial unique index on cloud_id
        // turns a repeat into a no-op. Its value is kept in the text the
        // instrument's report will give, so that report closes it.
        DBUtil::insertOrUpdateOne(
            QStringLiteral("INSERT INTO device_config_log "
                           "(cloud_id, product_id, uri, col_name, val, status, create_time, creator_id) "
                           "VALUES (?, ?, ?, ?, ?, '1', ?, 1) ON CONFLICT DO NOTHING"),
            {cloudId, productId, uri, withoutBlanks(param), DBSqlHandle::queuedText(uri, withoutBlanks(val)), now});
    }
}

void SendCoapDataThread::upgradeNotice(const QString& productId, const QString& val)
{
    Settings* s = settings();
    if (!s)
        VARNEL_CLOUD_FAIL(QStringLiteral("no settings object"));
    QString machex;
    QString version;
    {
        SettingsLocker lock;
        machex = s->text(kDefault, QStringLiteral("machex"));
        version = s->text(kDefault, QStringLiteral("version"));
    }
    if (productId != machex) {
        if (m_errlog)
            m_errlog->infoLog(QStringLiteral("the different server config machex：%1 ,the pc machex:%2")
                                  .arg(escapeControls(productId), machex) +
                              QLatin1Char('\n') + QString(9, QLatin1Char('\t')));
        return;
    }
    if (val == version) {
        if (m_errlog)
            m_errlog->infoLog(QLatin1Char('\n') + QString(10, QLatin1Char('\t')) +
                              QStringLiteral("the server config the same version:%1 ").arg(escapeControls(val)));
        return;
    }
    conf::CloudEndpoints ep;
    {
        SettingsLocker lock;
        s->set(QStringLiteral("URL"), QStringLiteral("about_file"), kAboutUpdateImage);
        s->set(QStringLiteral("GRADEUP"), QStringLiteral("to_version"), val);
        s->writeBack();
        ep = conf::cloudEndpoints(s);
    }
    // The lock is not held while the request is out.
    ErrorLog* errlog = m_errlog;
    const auto fetch = [machex, val, ep, errlog, s] {
        const std::optional<QString> url = CloudWebService::getVersionFileUrl(machex, val, errlog, ep);
        if (url) {
            SettingsLocker lock;
            s->set(QStringLiteral("GRADEUP"), QStringLiteral("version_file_url"), *url);
            s->writeBack();
        }
    };
    // A private copy goes with this object, so only a settings object that
    // lives on may be written from another thread.
    QString why;
    if (m_options.fileAddressOnItsOwnThread && s != m_private.get() &&
        cloudtask::startDetached([fetch, errlog] { VARNEL_RUN_LOGGED(errlog, QString(), fetch); }, &why))
        return;
    fetch();
}

} // namespace varnel

#include "cloud/CloudWebService.h"

#include <QDir>
#include <nlohmann/json.hpp>

#include "cloud/CloudFailure.h"
#include "cloud/CloudTask.h"
#include "cloud/HttpsClient.h"
#include "common/AppPaths.h"
#include "common/Record.h"
#include "log/ErrorLog.h"
#include "storage/DBSqlHandle.h"

namespace varnel {

namespace {

using Json = nlohmann::ordered_json;

const char* const kSuccessCode = "000000";

QString envelope(const QString& inner)
{
    return QStringLiteral("{\"data\": %1}").arg(CloudWebService::jsonString(inner));
}

// The parsed reply as text, for the log lines.
QString jsonText(const Json& j)
{
    return QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QVariant toVariant(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::null:
        return QVariant();
    case Json::value_t::boolean:
        return QVariant(j.get<bool>());
    case Json::value_t::number_integer:
        return QVariant(qlonglong(j.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
        const std::uint64_t u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qlonglong>::max()))
            return QVariant(qlonglong(u));
        return QVariant(double(u));
    }
    case Json::value_t::number_float:
        return QVariant(j.get<double>());
    case Json::value_t::string:
        return QVariant(QString::fromStdString(j.get<std::string>()));
    default:
        return QVariant(jsonText(j));
    }
}

HttpsClient::Options clientOptions(const conf::CloudEndpoints& ep)
{
    HttpsClient::Options o;
    // Like every file of the station, a relative CA bundle lives below the
    // program directory, wherever the station was started from.
    o.caFile = ep.caFile;
    if (!o.caFile.isEmpty() && QDir::isRelativePath(o.caFile))
        o.caFile = AppPaths::path(QLatin1Char('/') + o.caFile);
    o.connectTimeoutMs = CloudWebService::kTimeoutMs;
    o.readTimeoutMs = CloudWebService::kTimeoutMs;
    return o;
}

// POSTs and parses the reply; throws CloudFailure on any failure.
Json postJson(const QString& url, const QByteArray& body, const conf::CloudEndpoints& ep)
{
    const HttpsResult r = HttpsClient::post(url, body, clientOptions(ep));
    if (!r.ok)
        VARNEL_CLOUD_FAIL(r.error);
    Json reply = Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
    if (reply.is_discarded())
        VARNEL_CLOUD_FAIL(QStringLiteral("reply of %1 is not JSON (HTTP %2): %3")
                              .arg(url)
                              .arg(r.status)
                              .arg(QString::fromUtf8(r.body.left(512))));
    return reply;
}

bool hasHeader(const Json& reply)
{
    return reply.is_object() && reply.contains("header");
}

bool isSuccess(const Json& reply)
{
    const Json& header = reply.at("header");
    if (!header.is_object())
        return false;
    auto it = header.find("code");
    return it != header.end() && it->is_string() && it->get<std::string>() == kSuccessCode;
}

const Json& replyBody(const Json& reply)
{
    auto it = reply.find("body");
    if (it == reply.end() || !it->is_object())
        VARNEL_CLOUD_FAIL(QStringLiteral("successful reply without a body object: %1").arg(jsonText(reply)));
    return *it;
}

} // namespace

QString CloudWebService::jsonString(const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        default:
            if (u < 0x20 || u >= 0x7F) {
                out += QLatin1String("\\u");
                out += QLatin1Char(hex[(u >> 12) & 0xF]);
                out += QLatin1Char(hex[(u >> 8) & 0xF]);
                out += QLatin1Char(hex[(u >> 4) & 0xF]);
                out += QLatin1Char(hex[u & 0xF]);
            } else {
                out += ch;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

QByteArray CloudWebService::baseDataBody(const QString& pid)
{
    QString digits = pid;
    if (digits.isEmpty())
        throw VarnelError(QStringLiteral("product id is empty"));
    for (const QChar c : digits)
        if (c.unicode() < '0' || c.unicode() > '9')
            throw VarnelError(QStringLiteral("product id is not a number: %1").arg(pid));
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    const QString inner = QStringLiteral("{\"body\":{},\"header\":{\"pid\":%1}}").arg(digits);
    return envelope(inner).toUtf8();
}

QByteArray CloudWebService::versionFileBody(const QString& machex, const QString& version)
{
    const QString inner = QStringLiteral("{\"body\":{},\"header\":{\"machex\":%1,\"version\":%2,\"param\":\"pelmar_back\"}}")
                              .arg(jsonString(machex), jsonString(version));
    return envelope(inner).toUtf8();
}

void CloudWebService::getBasicDataFromCloud(const QString& pid, ErrorLog* errlog)
{
    getBasicDataFromCloud(pid, errlog, conf::cloudEndpoints());
}

void CloudWebService::getBasicDataFromCloud(const QString& pid, ErrorLog* errlog, const conf::CloudEndpoints& ep)
{
    cloudtask::runLogged(errlog, [&] {
        const QByteArray body = baseDataBody(pid);
        const Json reply = postJson(ep.getDeviceInfo_url(), body, ep);
        if (!hasHeader(reply)) {
            if (errlog)
                errlog->infoLog(QStringLiteral("the return from url no header %1").arg(jsonText(reply)));
            return;
        }
        if (!isSuccess(reply)) {
            if (errlog)
                errlog->infoLog(QStringLiteral("the getDeviceInfo_url return is %1").arg(jsonText(reply)));
            return;
        }
        Record record;
        const Json& members = replyBody(reply);
        for (auto it = members.begin(); it != members.end(); ++it)
            record.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        if (record.contains(QStringLiteral("vessel_no")))
            record.insert(QStringLiteral("vessol_no"), record.value(QStringLiteral("vessel_no")));
        DBSqlHandle::updateRealtimeBaseConf(record);
    });
}

std::optional<QString> CloudWebService::getVersionFileUrl(const QString& machex, const QString& version,
                                                          ErrorLog* errlog)
{
    return getVersionFileUrl(machex, version, errlog, conf::cloudEndpoints());
}

std::optional<QString> CloudWebService::getVersionFileUrl(const QString& machex, const QString& version,
                                                          ErrorLog* errlog, const conf::CloudEndpoints& ep)
{
    std::optional<QString> url;
    cloudtask::runLogged(errlog, [&] {
        const Json reply = postJson(ep.geitVersionFile(), versionFileBody(machex, version), ep);
        if (!hasHeader(reply)) {
            if (errlog)
                errlog->infoLog(QStringLiteral("the return from url is error %1").arg(jsonText(reply)));
            return;
        }
        if (!isSuccess(reply)) {
            if (errlog)
                errlog->infoLog(QStringLiteral("error getVersionFile response is %1").arg(jsonText(reply)));
            return;
        }
        const Json& body = replyBody(reply);
        if (errlog)
            errlog->infoLog(QStringLiteral(" get url  is %1").arg(jsonText(body)));
        auto it = body.find("forever_url");
        if (it == body.end() || it->is_null())
            return;
        if (!it->is_string())
            VARNEL_CLOUD_FAIL(QStringLiteral("forever_url is not a text: %1").arg(jsonText(*it)));
        url = QString::fromStdString(it->get<std::string>());
    });
    return url;
}

} // namespace varnel

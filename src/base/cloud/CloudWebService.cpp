#include "cloud/CloudWebService.h"

#include <QDir>
#include <nlohmann/json.hpp>

#include "cloud/CloudFailure.h"
#include "cloud/CloudTask.h"
#include "cloud/HttpsClient.h"
#include "common/AppPaths.h"
#include "log/ErrorLog.h"
#include "log/Logged.h"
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

struct TooDeep {};

// Parses a reply, refusing one nested deeper than kMaxJsonDepth as soon as
// the parser gets there. Throws CloudFailure.
Json parseReply(const QByteArray& body, const QString& source)
{
    const auto bounded = [](int depth, Json::parse_event_t event, Json&) {
        // `depth` counts the containers around the one that starts.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= CloudWebService::kMaxJsonDepth)
            throw TooDeep{};
        return true;
    };
    Json reply;
    try {
        reply = Json::parse(body.constData(), body.constData() + body.size(), bounded, false);
    } catch (const TooDeep&) {
        VARNEL_CLOUD_FAIL(QStringLiteral("reply of %1 is nested deeper than %2 levels; refused")
                              .arg(source)
                              .arg(CloudWebService::kMaxJsonDepth));
    }
    if (reply.is_discarded())
        VARNEL_CLOUD_FAIL(QStringLiteral("reply of %1 is not JSON: %2").arg(source, QString::fromUtf8(body.left(512))));
    return reply;
}

// POSTs and returns the reply body; throws CloudFailure on any failure.
QByteArray post(const QString& url, const QByteArray& body, const conf::CloudEndpoints& ep, QString* source)
{
    const HttpsResult r = HttpsClient::post(url, body, clientOptions(ep));
    if (!r.ok)
        VARNEL_CLOUD_FAIL(r.error);
    *source = QStringLiteral("%1 (HTTP %2)").arg(url).arg(r.status);
    return r.body;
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
        // clang-format off
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        // clang-format on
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
    const QString inner = QStringLiteral(
                              "{\"body\":{},\"header\":{\"machex\":%1,\"version\":%2,\"param\":\"pelmar_back\"}}")
                              .arg(jsonString(machex), jsonString(version));
    return envelope(inner).toUtf8();
}

void CloudWebService::getBasicDataFromCloud(const QString& pid, ErrorLog* errlog)
{
    getBasicDataFromCloud(pid, errlog, conf::cloudEndpoints());
}

CloudWebService::BaseDataReply CloudWebService::readBaseDataReply(const QByteArray& body, const QString& source)
{
    const Json reply = parseReply(body, source);
    BaseDataReply out;
    if (!hasHeader(reply)) {
        out.infoLine = QStringLiteral("the return from url no header %1").arg(jsonText(reply));
        return out;
    }
    if (!isSuccess(reply)) {
        out.infoLine = QStringLiteral("the getDeviceInfo_url return is %1").arg(jsonText(reply));
        return out;
    }
    Record record;
    const Json& members = replyBody(reply);
    for (auto it = members.begin(); it != members.end(); ++it)
        record.insert(QString::fromStdString(it.key()), toVariant(it.value()));
    if (record.contains(QStringLiteral("vessel_no")))
        record.insert(QStringLiteral("vessol_no"), record.value(QStringLiteral("vessel_no")));
    out.update = record;
    return out;
}

CloudWebService::VersionFileReply CloudWebService::readVersionFileReply(const QByteArray& body, const QString& source)
{
    const Json reply = parseReply(body, source);
    VersionFileReply out;
    if (!hasHeader(reply)) {
        out.infoLine = QStringLiteral("the return from url is error %1").arg(jsonText(reply));
        return out;
    }
    if (!isSuccess(reply)) {
        out.infoLine = QStringLiteral("error getVersionFile response is %1").arg(jsonText(reply));
        return out;
    }
    const Json& members = replyBody(reply);
    out.infoLine = QStringLiteral(" get url  is %1").arg(jsonText(members));
    auto it = members.find("forever_url");
    if (it == members.end() || it->is_null())
        return out;
    if (!it->is_string()) {
        out.failure = QStringLiteral("forever_url is not a text: %1").arg(jsonText(*it));
        return out;
    }
    out.url = QString::fromStdString(it->get<std::string>());
    return out;
}

void CloudWebService::getBasicDataFromCloud(const QString& pid, ErrorLog* errlog, const conf::CloudEndpoints& ep)
{
    VARNEL_RUN_LOGGED(errlog, QString(), [&] {
        QString source;
        const QByteArray body = post(ep.getDeviceInfo_url(), baseDataBody(pid), ep, &source);
        const BaseDataReply reply = readBaseDataReply(body, source);
        if (reply.update)
            DBSqlHandle::updateRealtimeBaseConf(*reply.update);
        else if (errlog)
            errlog->infoLog(reply.infoLine);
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
    VARNEL_RUN_LOGGED(errlog, QString(), [&] {
        QString source;
        const QByteArray body = post(ep.geitVersionFile(), versionFileBody(machex, version), ep, &source);
        const VersionFileReply reply = readVersionFileReply(body, source);
        if (errlog)
            errlog->infoLog(reply.infoLine);
        if (!reply.failure.isEmpty())
            VARNEL_CLOUD_FAIL(reply.failure);
        url = reply.url;
    });
    return url;
}

} // namespace varnel

#include "cloud/HttpsClient.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace varnel {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    QByteArray data;
    qint64 limit = 0;
    bool overflow = false;
};

size_t writeBody(char* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* sink = static_cast<Sink*>(userdata);
    const size_t n = size * nmemb;
    if (sink->data.size() + qint64(n) > sink->limit) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->data.append(ptr, int(n));
    return n;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

} // namespace

HttpsResult HttpsClient::post(const QString& url, const QByteArray& body, const Options& options)
{
    globalInit();
    HttpsResult result;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        result.error = QStringLiteral("cannot create HTTP client");
        return result;
    }
    CURL* c = curl.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    Sink sink;
    sink.limit = options.maxReplyBytes;
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caBytes = options.caFile.toUtf8();
    // Seconds without a single byte count as a read time-out.
    const long stallSeconds = qMax(1L, long((options.readTimeoutMs + 999) / 1000));

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    // HTTPS only, also for any redirect: nothing goes to the cloud in the clear.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.totalTimeoutMs));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBytes.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caBytes.constData());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        QString detail = QString::fromUtf8(errbuf).trimmed();
        if (sink.overflow)
            detail = QStringLiteral("reply larger than %1 bytes").arg(options.maxReplyBytes);
        result.error = QStringLiteral("POST %1 failed: %2%3")
                           .arg(url, QString::fromUtf8(curl_easy_strerror(rc)),
                                detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
        return result;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = sink.data;
    result.ok = true;
    return result;
}

} // namespace varnel

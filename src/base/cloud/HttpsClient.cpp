#include "cloud/HttpsClient.h"

#include <chrono>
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
        return 0; // aborts the transfer
    }
    sink->data.append(ptr, int(n));
    return n;
}

// The per-read limit: libcurl's own low-speed check averages over whole
// seconds and let a silent service hold a fetch for about 8 s, so its
// progress callback (called at least about once a second) ends a transfer
// that has moved no byte, either way, for longer than the limit once the
// connection stands.
// Reply headers count as bytes too.
struct ReadWatch {
    using SteadyClock = std::chrono::steady_clock;
    CURL* curl = nullptr;
    std::chrono::milliseconds limit{0};
    SteadyClock::time_point last = SteadyClock::now();
    curl_off_t down = -1;
    curl_off_t up = -1;
    bool stalled = false;
};

int onProgress(void* userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* w = static_cast<ReadWatch*>(userdata);
    const auto now = ReadWatch::SteadyClock::now();
    // The connection and TLS handshake are under the connect time-out.
    curl_off_t connected = 0;
    curl_easy_getinfo(w->curl, CURLINFO_APPCONNECT_TIME_T, &connected);
    if (connected == 0 || dlnow != w->down || ulnow != w->up) {
        w->down = dlnow;
        w->up = ulnow;
        w->last = now;
        return 0;
    }
    if (now - w->last > w->limit) {
        w->stalled = true;
        return 1; // aborts the transfer
    }
    return 0;
}

size_t onHeader(char*, size_t size, size_t nitems, void* userdata)
{
    static_cast<ReadWatch*>(userdata)->last = ReadWatch::SteadyClock::now();
    return size * nitems;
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
    ReadWatch watch;
    watch.curl = c;
    watch.limit = std::chrono::milliseconds(options.readTimeoutMs);

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    // HTTPS only, also for any redirect: nothing goes to the cloud in the clear.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &watch);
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
        if (watch.stalled) {
            result.error = QStringLiteral("POST %1 failed: read timed out (no byte for %2 ms)")
                               .arg(url)
                               .arg(options.readTimeoutMs);
            return result;
        }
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

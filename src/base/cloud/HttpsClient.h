#pragma once
// One HTTPS POST with libcurl, as the cloud's JSON service expects it: no
// headers of our own (curl's form content type), time-outs for the connection
// and for every wait on the reply, normal certificate checking (peer and host
// name), optionally against a given CA file instead of the system store.
#include <QByteArray>
#include <QString>

namespace varnel {

struct HttpsResult {
    bool ok = false;
    long status = 0; // HTTP status when ok
    QByteArray body; // reply body when ok
    QString error;   // when !ok
};

class HttpsClient {
public:
    struct Options {
        QString caFile; // empty: the system's certificate store
        int connectTimeoutMs = 2000;
        int readTimeoutMs = 2000;   // longest wait without any byte once connected (checked about once a second)
        int totalTimeoutMs = 30000; // a trickling server cannot hold us forever
        qint64 maxReplyBytes = 1 << 20;
    };

    static HttpsResult post(const QString& url, const QByteArray& body, const Options& options);
};

} // namespace varnel

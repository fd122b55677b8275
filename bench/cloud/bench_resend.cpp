// How fast the resend drains a backlog: stores N telemetry reports in a fresh
// database, answers every datagram from the test cloud after a set delay (the
// round trip), and runs resend cycles back to back until nothing is left.
// Prints each cycle's exchanges and duration; the station runs one cycle every
// 300 s, so the drain time on a site is at most (cycles - 1) x 300 s plus the
// longest cycle, as long as each cycle takes less than 300 s.
//
//   bench_resend [--reports N] [--rtt-ms MS]     (defaults: 3000, 0)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

#include "cloud/SendLoraDataHisThread.h"
#include "common/CoapMessage.h"
#include "log/ErrorLog.h"
#include "settings/Settings.h"
#include "support/CloudServerProcess.h"
#include "support/TempProgramDir.h"
#include "support/TestDatabase.h"

using namespace varnel;
using namespace varnel::test;

namespace {

int intArg(const QStringList& args, const QString& name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

// A forwarded report as the station stores it: 64 bytes, "05", machex at the end.
QString reportHex(int n)
{
    const QByteArray payload = QByteArray::number(n).rightJustified(44, '0') + "a1b2c3d4e5f6";
    return QString::fromLatin1(coap::request(coap::Code::Post, quint16(n), QByteArrayLiteral("05"), payload).toHex());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int reports = intArg(args, QStringLiteral("--reports"), 3000);
    const int rttMs = intArg(args, QStringLiteral("--rtt-ms"), 0);

    TempProgramDir dir;
    TestDatabase db(dir, TestDatabase::Catalogue::Skip);
    // One transaction; the texts are our own hex.
    QString sql = QStringLiteral("BEGIN;");
    for (int n = 1; n <= reports; ++n)
        sql += QStringLiteral(
                   "INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
                   "VALUES ('%1', 'N', 1, 1, '');")
                   .arg(reportHex(n));
    sql += QStringLiteral("COMMIT;");
    if (!db.exec(sql))
        return 1;

    CloudServerProcess::Options o;
    o.https = false;
    o.script = rttMs > 0 ? QStringLiteral("* after %1 changed\n").arg(rttMs) : QStringLiteral("* changed\n");
    CloudServerProcess cloud(o);
    QString error;
    if (!cloud.start(&error)) {
        std::fprintf(stderr, "cannot start the test cloud: %s\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<Settings> settings = Settings::fromText(QStringLiteral("[SERVER]\n%1").arg(cloud.serverKeys()));
    ErrorLog errlog(dir.file(QStringLiteral("/log/error.log")));

    std::printf("%d stored reports, reply after %d ms\n", reports, rttMs);
    QElapsedTimer total;
    total.start();
    int cycles = 0;
    qint64 longest = 0;
    for (;;) {
        const int left = db.scalar(QStringLiteral("SELECT count(*) FROM rowdata_send")).toInt();
        if (left == 0)
            break;
        SendLoraDataHisThread::Options opts;
        opts.config = settings.get();
        SendLoraDataHisThread cycle(&errlog, opts);
        QElapsedTimer t;
        t.start();
        cycle.run();
        const qint64 ms = t.elapsed();
        longest = qMax(longest, ms);
        ++cycles;
        std::printf("cycle %d: %d datagrams answered, %d reports left before, %lld ms\n", cycles, cycle.delivered(),
                    left, static_cast<long long>(ms));
        if (cycle.delivered() == 0) {
            std::fprintf(stderr, "a cycle delivered nothing; see %s\n",
                         qPrintable(dir.file(QStringLiteral("/log/error.log"))));
            return 1;
        }
    }
    std::printf("drained in %d cycles (%lld ms of sending, longest cycle %lld ms); on a site: %.1f min\n", cycles,
                static_cast<long long>(total.elapsed()), static_cast<long long>(longest),
                ((cycles - 1) * 300.0 + longest / 1000.0) / 60.0);
    cloud.stop();
    return 0;
}

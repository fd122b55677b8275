// The one forward thread against the test cloud: every datagram goes out in
// the order given, a slow cloud still gets a full line's worth, a silent one
// leaves everything stored for the resend without the queue growing, a name
// server that does not answer holds nothing up, and the stop sends or stores
// what is left, even when the thread is stuck.
#include <QSet>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "CloudLinkFixture.h"
#include "cloud/CloudForwarder.h"
#include "common/Hex.h"
#include "settings/SettingsLock.h"
#include "support/PtyFixture.h"

namespace varnel::test {
namespace {

constexpr quint32 kLoopback = 0x7F000001;
const QString kCloudName = QStringLiteral("cloud.invalid");

// A name server stand-in: answers loopback or `failure`, the first
// `answered` lookups at once and the rest only once released, as one that
// does not answer. Shared with the lookups, which may outlive the test.
class NameServer {
public:
    explicit NameServer(int answered, QString failure = QString()) : m_state(std::make_shared<State>())
    {
        m_state->answered = answered;
        m_state->failure = std::move(failure);
    }
    ~NameServer() { release(); }

    std::function<std::optional<quint32>(const QString&, QString*)> resolver() const
    {
        return [state = m_state](const QString& host, QString* error) -> std::optional<quint32> {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->hosts << host;
            if (state->hosts.size() > state->answered)
                state->changed.wait(lock, [&] { return state->released; });
            if (!state->failure.isEmpty()) {
                *error = state->failure;
                return std::nullopt;
            }
            return kLoopback;
        };
    }
    QStringList hosts() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->hosts;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QStringList hosts;
        int answered = 0;
        QString failure;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

class ForwarderTest : public CloudLinkTest {
protected:
    CloudForwarder::Options options(int replyTimeoutMs, int maxWaiting)
    {
        CloudForwarder::Options o;
        o.replyTimeoutMs = replyTimeoutMs;
        o.maxQueueWaitMs = replyTimeoutMs;
        o.maxWaiting = maxWaiting;
        o.clock = &clock;
        return o;
    }
    static QByteArray report(int i) { return telemetryDatagram(1000 + quint32(i), quint16(i)); }
    QStringList storedHex() const
    {
        QStringList out;
        for (const Record& r : db->query(QStringLiteral("SELECT content FROM rowdata_send ORDER BY id")))
            out << r.value("content").toString();
        return out;
    }
    static bool eventually(const std::function<bool()>& condition) { return waitUntil(condition, 5000); }
    // The cloud reached by a name instead of its address.
    void startNamedCloud(const QString& script)
    {
        startCloud(coapOnly(script));
        QString text = settingsText(cloud->urlKeys());
        text.replace(QStringLiteral("coap_host = 127.0.0.1"), QStringLiteral("coap_host = ") + kCloudName);
        loadSettings(text);
    }
    void forwardPaced(CloudForwarder& forwarder, int count, int gapMs, QStringList* given)
    {
        for (int i = 0; i < count; ++i) {
            forwarder.forward(report(i), errlog.get(), nullptr);
            *given << toHex(report(i));
            QThread::msleep(gapMs);
        }
    }
};

TEST_F(ForwarderTest, SlowCloudGetsAFullLineInOrder)
{
    // 150 ms a reply at 20 reports a second: one datagram at a time would
    // fall behind by more than the 2 s a datagram may wait.
    startCloud(
        coapOnly(QStringLiteral("05 after 150 content-list [{'id': 11, 'product_id': '2000000001', 'uri': 's0', "
                                "'param': 'dataup_interval', 'val': '30'}]\n")));
    CloudForwarder forwarder(options(2000, 32));
    QStringList sent;
    for (int i = 0; i < 40; ++i) {
        forwarder.forward(report(i), errlog.get(), nullptr);
        sent << toHex(report(i));
        QThread::msleep(50);
    }
    EXPECT_TRUE(forwarder.stop(5000));

    EXPECT_EQ(cloud->received(), sent);
    EXPECT_EQ(storedHex(), QStringList()) << "every datagram was answered in time";
    EXPECT_EQ(forwarder.counts().overdue, 0);
    // Each reply's entry is handled; the cloud's id keeps it to one row.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM device_config_log WHERE cloud_id = 11")).toInt(), 1);
}

TEST_F(ForwarderTest, SilentCloudLeavesEveryDatagramStoredAndTheQueueDrained)
{
    startCloud(coapOnly(QStringLiteral("05 silence\n")));
    CloudForwarder forwarder(options(300, 4));
    QSet<QString> given;
    for (int i = 0; i < 30; ++i) {
        forwarder.forward(report(i), errlog.get(), nullptr);
        given << toHex(report(i));
    }
    // Four wait for a reply that never comes; the rest are stored unsent once
    // they have waited as long as a reply may take.
    ASSERT_TRUE(eventually([&] { return storedHex().size() == 30; }));
    const QStringList stored = storedHex();
    EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()), given);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM rowdata_send WHERE is_send = 'N' AND res = '' "
                                        "AND create_time = ? AND send_time = ?"),
                         {kNow, kNow})
                  .toInt(),
              30);
    const CloudForwarder::Counts c = forwarder.counts();
    EXPECT_EQ(c.sent + c.overdue, 30);
    EXPECT_GE(c.overdue, 26);
    EXPECT_EQ(cloud->received().size(), c.sent);
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("datagrams waited 300 ms for the cloud link and were stored")))
        << errorLogText().toStdString();
    EXPECT_TRUE(forwarder.stop(1000));
}

TEST_F(ForwarderTest, StopLetsRepliesComeAndStoresWhatWasNotSent)
{
    startCloud(coapOnly(QStringLiteral("05 after 300 changed\n")));
    CloudForwarder forwarder(options(2000, 2));
    for (int i = 0; i < 6; ++i)
        forwarder.forward(report(i), errlog.get(), nullptr);
    ASSERT_TRUE(eventually([&] { return forwarder.counts().sent == 2; }));
    EXPECT_TRUE(forwarder.stop(3000));
    // Forwarded after the stop: stored at once.
    forwarder.forward(report(6), errlog.get(), nullptr);

    EXPECT_EQ(cloud->received(), (QStringList{toHex(report(0)), toHex(report(1))}));
    EXPECT_EQ(storedHex(),
              (QStringList{toHex(report(2)), toHex(report(3)), toHex(report(4)), toHex(report(5)), toHex(report(6))}));
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("4 datagrams not yet sent to the cloud at the stop")));
}

TEST_F(ForwarderTest, FullQueueHandsTheOldestToBeStored)
{
    startCloud(coapOnly(QStringLiteral("05 silence\n")));
    CloudForwarder::Options o = options(1000, 1);
    o.maxQueueWaitMs = 10000;
    o.maxQueued = 3;
    CloudForwarder forwarder(o);
    forwarder.forward(report(0), errlog.get(), nullptr);
    ASSERT_TRUE(eventually([&] { return forwarder.counts().sent == 1; }));
    // Paced so the thread takes each one pushed out before the next comes.
    for (int i = 1; i <= 10; ++i) {
        forwarder.forward(report(i), errlog.get(), nullptr);
        ASSERT_TRUE(eventually([&] { return forwarder.counts().pushedOut == std::max(0, i - 3); }));
    }
    EXPECT_TRUE(forwarder.stop(3000));

    const CloudForwarder::Counts c = forwarder.counts();
    EXPECT_EQ(c.dropped, 0);
    EXPECT_EQ(c.pushedOut, 7);
    EXPECT_EQ(cloud->received(), QStringList{toHex(report(0))});
    QStringList stored = storedHex();
    stored.sort();
    QStringList expected;
    for (int i = 0; i <= 10; ++i)
        expected << toHex(report(i));
    expected.sort();
    EXPECT_EQ(stored, expected) << "the one sent timed out, the rest were stored unsent";
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("cloud forward queue full: the ")))
        << errorLogText().toStdString();
}

TEST_F(ForwarderTest, StopOfAStuckThreadStoresWhatItHasNotTaken)
{
    startCloud(coapOnly(QStringLiteral("05 changed\n")));
    CloudForwarder::Options o = options(2000, 1);
    o.maxQueued = 3;
    CloudForwarder forwarder(o);
    {
        // The thread takes the first datagram and waits for the settings,
        // held here: it stores nothing, so beyond twice the queue's room the
        // oldest are dropped.
        SettingsLocker busy;
        forwarder.forward(report(0), errlog.get(), nullptr);
        ASSERT_TRUE(eventually([&] { return forwarder.counts().sent == 1; }));
        for (int i = 1; i <= 10; ++i)
            forwarder.forward(report(i), errlog.get(), nullptr);
        EXPECT_FALSE(forwarder.stop(200));

        QStringList expected;
        for (int i = 5; i <= 10; ++i)
            expected << toHex(report(i));
        EXPECT_EQ(storedHex(), expected) << "stored by the stop, in order";
        EXPECT_EQ(forwarder.counts().dropped, 4);
        EXPECT_TRUE(errorLogText().contains(
            QStringLiteral("the cloud forward had not ended after 200 ms: 6 datagrams not yet sent were stored")))
            << errorLogText().toStdString();
    }
    // Let go, it sends what it had taken and ends.
    EXPECT_TRUE(forwarder.stop(3000));
    EXPECT_EQ(cloud->received(), QStringList{toHex(report(0))});
    EXPECT_EQ(storedHex().size(), 6);
}

TEST_F(ForwarderTest, AnUnansweredNameLookupHoldsNothingUp)
{
    // The reviewer's case: every lookup of the cloud's name hangs (the
    // internet down, the LAN up) while reports come at 20 a second.
    startNamedCloud(QStringLiteral("05 changed\n"));
    NameServer names(0);
    CloudForwarder::Options o = options(300, 32);
    o.resolve = names.resolver();
    CloudForwarder forwarder(o);
    QStringList given;
    forwardPaced(forwarder, 20, 50, &given);
    // Those that waited their time are stored while the lookup still hangs.
    EXPECT_TRUE(eventually([&] { return storedHex().size() >= 10; })) << storedHex().size();
    EXPECT_TRUE(forwarder.stop(1000));

    EXPECT_EQ(storedHex(), given) << "all stored, in order";
    EXPECT_EQ(cloud->received(), QStringList());
    EXPECT_EQ(names.hosts(), QStringList{kCloudName}) << "one lookup at a time";
    EXPECT_TRUE(errorLogText().contains(QStringLiteral("datagrams waited 300 ms for the cloud link")))
        << errorLogText().toStdString();
}

TEST_F(ForwarderTest, TheCloudsNameIsLookedUpOnceForManyDatagrams)
{
    struct Case {
        const char* name;
        int answered; // lookups answered at once; later ones hang
        int addressKeptMs;
        QString failure; // the lookup's failure, if it fails
        bool reachesCloud;
        int lookups;
    };
    const Case cases[] = {
        {"answered", 1, 5000, QString(), true, 1},
        // The refresh hangs: the address found before is used meanwhile.
        {"refresh hangs", 1, 50, QString(), true, 2},
        // A failure is kept too, each datagram stored for the resend.
        {"no such name", 1, 5000, QStringLiteral("cannot resolve cloud address: no such name"), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startNamedCloud(QStringLiteral("05 changed\n"));
        db->exec(QStringLiteral("DELETE FROM rowdata_send"));
        NameServer names(c.answered, c.failure);
        CloudForwarder::Options o = options(2000, 32);
        o.addressKeptMs = c.addressKeptMs;
        o.resolve = names.resolver();
        CloudForwarder forwarder(o);
        QStringList given;
        forwardPaced(forwarder, 20, 10, &given);
        EXPECT_TRUE(forwarder.stop(3000));

        EXPECT_EQ(cloud->received(), c.reachesCloud ? given : QStringList());
        EXPECT_EQ(storedHex(), c.reachesCloud ? QStringList() : given);
        EXPECT_EQ(names.hosts().size(), c.lookups);
        if (!c.failure.isEmpty()) {
            EXPECT_TRUE(errorLogText().contains(c.failure)) << errorLogText().toStdString();
        }
    }
}

} // namespace
} // namespace varnel::test

#include "Concentrator.h"

#include <algorithm>
#include <cmath>

namespace varnel::sim {

namespace {

QString midText(quint16 mid)
{
    return QStringLiteral("mid=0x%1").arg(mid, 4, 16, QLatin1Char('0'));
}

QString reading(qint16 raw, double scale, int decimals, const char* unit)
{
    if (raw == kMissing)
        return QStringLiteral("missing");
    return QString::number(raw / scale, 'f', decimals) + QLatin1String(unit);
}

QString describeTelemetry(const Telemetry& t, EventKind event)
{
    QString s = QStringLiteral("level=%1 sensor%2=%3 p=%4 t=%5 acc=%6,%7,%8 sig=%9 cnt=%10")
                    .arg(reading(t.percentRaw, 10, 1, "%"))
                    .arg(t.levelSensorType)
                    .arg(t.levelRaw == kMissing ? QStringLiteral("missing") : QString::number(t.levelRaw))
                    .arg(reading(t.pressureRaw, 1000, 3, "MPa"), reading(t.temperatureRaw, 10, 1, "C"))
                    .arg(t.accX)
                    .arg(t.accY)
                    .arg(t.accZ)
                    .arg(t.signal)
                    .arg(t.cnt);
    if (event != EventKind::None)
        s += QStringLiteral(" [%1]").arg(eventName(event));
    return s;
}

quint32 numberOf(const QByteArray& payload)
{
    if (payload.size() < 4)
        return 0;
    return (quint32(quint8(payload[0])) << 24) | (quint32(quint8(payload[1])) << 16) |
           (quint32(quint8(payload[2])) << 8) | quint32(quint8(payload[3]));
}

} // namespace

Concentrator::Concentrator(const SimConfig& config, LogFn log) : m_config(config), m_log(std::move(log))
{
    if (!m_log)
        m_log = [](const QString&) {};
    for (const InstrumentSetup& setup : m_config.instruments) {
        m_instruments.emplace_back(setup, m_config.seed, m_config.eventChance);
        m_nextDueMs.push_back(0);
        m_announced.push_back(false);
    }
}

int Concentrator::findInstrument(quint32 number) const
{
    for (size_t i = 0; i < m_instruments.size(); ++i)
        if (m_instruments[i].number() == number)
            return int(i);
    return -1;
}

void Concentrator::setConnected(bool connected, qint64 nowMs)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    if (connected) {
        m_log(QStringLiteral("== station opened the line; starting in %1 ms").arg(m_config.startDelayMs));
        m_startAtMs = nowMs + m_config.startDelayMs;
        m_versionSent = false;
        // Stagger the instruments so their first reports do not bunch up.
        for (size_t i = 0; i < m_instruments.size(); ++i)
            m_nextDueMs[i] = m_startAtMs + 400 + qint64(i) * 700;
    } else {
        m_log(QStringLiteral("== station closed the line; holding the instruments"));
        m_rx.clear();
        m_urgent.clear();
        m_requests.clear();
        m_awaiting.reset();
    }
}

void Concentrator::receive(const QByteArray& bytes, qint64 nowMs)
{
    if (bytes.isEmpty())
        return;
    m_rx.append(bytes);
    m_lastRxMs = nowMs;
    if (m_config.backToBack && isWholePlainReply(m_rx)) {
        const QByteArray frame = m_rx;
        m_rx.clear();
        handleFrame(frame, nowMs);
    }
}

bool Concentrator::isWholePlainReply(const QByteArray& bytes) const
{
    if (!m_awaiting || bytes.size() != kPlainReplySize || quint8(bytes[0]) != 0x60)
        return false;
    const quint8 code = quint8(bytes[1]);
    if (code != kCodeChanged && code != kCodeCreated && code != kCodeNotAcceptable)
        return false;
    const quint16 mid = quint16((quint8(bytes[2]) << 8) | quint8(bytes[3]));
    return mid == m_awaiting->mid;
}

void Concentrator::LatencyHistogram::add(qint64 ms)
{
    const int bucket = int(std::clamp<qint64>(ms, 0, kBuckets - 1));
    ++m_buckets[size_t(bucket)];
    ++m_count;
    m_max = std::max(m_max, bucket);
}

int Concentrator::LatencyHistogram::percentile(double fraction) const
{
    if (m_count == 0)
        return 0;
    const long long wanted = std::max<long long>(1, (long long)std::ceil(fraction * m_count));
    long long seen = 0;
    for (int ms = 0; ms < kBuckets; ++ms) {
        seen += m_buckets[size_t(ms)];
        if (seen >= wanted)
            return ms;
    }
    return kBuckets - 1;
}

QString Concentrator::takeWindowSummary(qint64 nowMs)
{
    const qint64 from = m_windowStartMs < 0 ? m_startAtMs : m_windowStartMs;
    const double seconds = std::max<qint64>(1, nowMs - from) / 1000.0;
    const QString line = QStringLiteral(
                             "%1 reports answered in %2 s = %3 reports/s, reply p50 %4 p90 %5 p99 %6 "
                             "max %7 ms")
                             .arg(m_windowAnswered)
                             .arg(seconds, 0, 'f', 1)
                             .arg(m_windowAnswered / seconds, 0, 'f', 2)
                             .arg(m_window.percentile(0.5))
                             .arg(m_window.percentile(0.9))
                             .arg(m_window.percentile(0.99))
                             .arg(m_window.max());
    m_window.clear();
    m_windowAnswered = 0;
    m_windowStartMs = nowMs;
    return line;
}

QByteArray Concentrator::send(const Outgoing& out, qint64 nowMs, bool expectReply, bool telemetry)
{
    m_lastTxMs = nowMs;
    m_log(QStringLiteral(">> %1 | %2").arg(out.what, hexText(out.bytes)));
    if (expectReply) {
        const auto f = parseFrame(out.bytes);
        Awaiting a;
        a.mid = f ? f->mid : 0;
        a.instrument = out.instrument;
        a.telemetry = telemetry;
        a.sentMs = nowMs;
        a.deadlineMs = nowMs + m_config.replyTimeoutMs;
        m_awaiting = a;
    }
    return out.bytes;
}

QByteArray Concentrator::poll(qint64 nowMs)
{
    // A frame from the station ends with a quiet gap (it writes one frame at a time).
    if (!m_rx.isEmpty() && nowMs - m_lastRxMs >= m_config.idleFrameMs) {
        const QByteArray frame = m_rx;
        m_rx.clear();
        handleFrame(frame, nowMs);
    }
    if (!m_connected || nowMs < m_startAtMs)
        return {};
    // Never start a frame while one is arriving, nor right after the last one.
    if (!m_rx.isEmpty() || nowMs - m_lastTxMs < m_config.gapMs)
        return {};

    if (!m_versionSent) {
        m_versionSent = true;
        QByteArray v = m_config.versionText.left(kVersionFrameSize);
        v = v.leftJustified(kVersionFrameSize, ' ');
        return send(Outgoing{v, -1, QStringLiteral("version %1").arg(QString::fromUtf8(v))}, nowMs, false, false);
    }
    if (!m_urgent.empty()) {
        const Outgoing out = m_urgent.front();
        m_urgent.pop_front();
        return send(out, nowMs, false, false);
    }
    if (m_awaiting) {
        if (nowMs < m_awaiting->deadlineMs)
            return {};
        ++m_stats.replyTimeouts;
        const QString who = m_awaiting->instrument >= 0 ? m_instruments[size_t(m_awaiting->instrument)].productId()
                                                        : QStringLiteral("?");
        m_log(QStringLiteral("!! no acknowledgement for %1 %2").arg(who, midText(m_awaiting->mid)));
        m_awaiting.reset();
    }
    if (!m_requests.empty()) {
        const Outgoing out = m_requests.front();
        m_requests.pop_front();
        ++m_stats.parameterReportsSent;
        return send(out, nowMs, true, false);
    }
    // The instrument whose report is most overdue goes next; back to back,
    // the one that waited longest, due or not.
    int due = -1;
    for (size_t i = 0; i < m_instruments.size(); ++i) {
        if ((m_config.backToBack || m_nextDueMs[i] <= nowMs) && (due < 0 || m_nextDueMs[i] < m_nextDueMs[size_t(due)]))
            due = int(i);
    }
    if (due < 0)
        return {};
    Instrument& ins = m_instruments[size_t(due)];
    const qint64 period = qint64(ins.intervalSec()) * 1000;
    m_nextDueMs[size_t(due)] += period;
    if (m_nextDueMs[size_t(due)] <= nowMs) // fell behind (a long pause): no burst to catch up
        m_nextDueMs[size_t(due)] = nowMs + period;
    const Telemetry t = ins.nextReport();
    const quint16 mid = ins.takeMid();
    ++m_stats.telemetrySent;
    const QString what =
        QStringLiteral("o2 %1 %2 %3").arg(ins.productId(), midText(mid), describeTelemetry(t, ins.activeEvent()));
    return send(Outgoing{telemetryFrame(mid, t), due, what}, nowMs, true, true);
}

void Concentrator::handleFrame(const QByteArray& bytes, qint64 nowMs)
{
    const auto f = parseFrame(bytes);
    if (!f) {
        ++m_stats.unknownFrames;
        m_log(QStringLiteral("<< unreadable %1 bytes | %2").arg(bytes.size()).arg(hexText(bytes)));
        return;
    }
    if (f->isRequest())
        handleCommand(*f, bytes);
    else
        handleReply(*f, bytes, nowMs);
}

void Concentrator::handleCommand(const Frame& f, const QByteArray& bytes)
{
    const QString hex = hexText(bytes);
    const int arg = f.payload.isEmpty() ? -1 : quint8(f.payload[0]);
    quint8 result = 0;
    QString what;
    if (f.code != kCodePut) {
        ++m_stats.unknownFrames;
        m_log(QStringLiteral("<< request code 0x%1 %2, not a command | %3")
                  .arg(f.code, 2, 16, QLatin1Char('0'))
                  .arg(f.uri, hex));
        return;
    }
    if (f.uri == QLatin1String("o3") && (arg == 0 || arg == 1)) {
        m_alarmOutput = arg == 1;
        (arg == 1 ? m_stats.alarmOnCommands : m_stats.alarmOffCommands)++;
        what = QStringLiteral("o3 %1 alarm output %2").arg(arg, 2, 10, QLatin1Char('0')).arg(arg ? "ON" : "off");
    } else if (f.uri == QLatin1String("o4")) {
        ++m_stats.selfChecks;
        result = m_config.selfCheckResult;
        what = QStringLiteral("o4 self-check, result %1").arg(result);
    } else if (f.uri == QLatin1String("o5") && (arg == 0 || arg == 1)) {
        ++m_stats.modeCommands;
        m_mode = arg;
        result = quint8(m_mode);
        what = QStringLiteral("o5 %1 %2 mode").arg(arg, 2, 10, QLatin1Char('0')).arg(arg ? "test" : "work");
    } else {
        ++m_stats.unknownFrames;
        m_log(QStringLiteral("<< unknown command %1 %2 | %3").arg(f.uri, midText(f.mid), hex));
        return;
    }
    m_log(QStringLiteral("<< %1 %2 | %3").arg(what, midText(f.mid), hex));
    if (!m_config.ackCommands) {
        m_log(QStringLiteral("   (acknowledgements switched off)"));
        return;
    }
    m_urgent.push_back(Outgoing{commandAck(f.mid, result), -1,
                                QStringLiteral("ack %1 %2 result=%3").arg(f.uri, midText(f.mid)).arg(result)});
}

void Concentrator::handleReply(const Frame& f, const QByteArray& bytes, qint64 nowMs)
{
    const QString hex = hexText(bytes);
    const quint32 number = numberOf(f.payload);
    const int index = findInstrument(number);
    const bool matches = m_awaiting && m_awaiting->mid == f.mid;
    const bool wasTelemetry = matches && m_awaiting->telemetry;
    if (matches) {
        ++m_stats.repliesMatched;
        if (wasTelemetry) {
            ++m_stats.telemetryAnswered;
            m_stats.telemetryReplyMs.add(nowMs - m_awaiting->sentMs);
            ++m_windowAnswered;
            m_window.add(nowMs - m_awaiting->sentMs);
        }
        if (m_awaiting->instrument != index)
            m_log(QStringLiteral("!! acknowledgement %1 names instrument %2, expected another")
                      .arg(midText(f.mid))
                      .arg(number));
        m_awaiting.reset();
    }
    const QString who = index >= 0 ? m_instruments[size_t(index)].productId()
                                   : QStringLiteral("unknown instrument %1").arg(number);
    const QString late = matches ? QString() : QStringLiteral(" (unexpected)");

    switch (f.code) {
    case kCodeChanged:
        m_log(QStringLiteral("<< 2.04 Changed %1 %2%3 | %4").arg(who, midText(f.mid), late, hex));
        break;
    case kCodeCreated:
        m_log(QStringLiteral("<< 2.01 Created %1 %2%3 | %4").arg(who, midText(f.mid), late, hex));
        break;
    case kCodeNotAcceptable:
        ++m_stats.notAcceptable;
        m_log(QStringLiteral("<< 4.06 Not Acceptable %1 %2%3 | %4").arg(who, midText(f.mid), late, hex));
        break;
    case kCodeContent:
        m_log(QStringLiteral("<< 2.05 Content %1 %2%3 | %4").arg(who, midText(f.mid), late, hex));
        if (index >= 0 && f.payload.size() >= 4)
            applyConfig(index, f.payload.mid(4));
        else
            m_log(QStringLiteral("!! configuration for no instrument of mine, ignored"));
        break;
    default:
        ++m_stats.unknownFrames;
        m_log(QStringLiteral("<< reply code 0x%1 %2%3 | %4")
                  .arg(f.code, 2, 16, QLatin1Char('0'))
                  .arg(midText(f.mid), late, hex));
        break;
    }

    // First contact: the instrument tells the station its interval, thresholds and tank.
    if (wasTelemetry && index >= 0 && m_config.announce && !m_announced[size_t(index)] &&
        (f.code == kCodeChanged || f.code == kCodeContent)) {
        m_announced[size_t(index)] = true;
        for (const Instrument::Answer& a : m_instruments[size_t(index)].announcement(m_config.announceUris))
            queueReport(index, a, QStringLiteral("announce"));
    }
    Q_UNUSED(nowMs);
}

void Concentrator::applyConfig(int index, const QByteArray& configBytes)
{
    Instrument& ins = m_instruments[size_t(index)];
    const ConfigDecode d = decodeConfig(configBytes);
    if (!d.item) {
        ++m_stats.configErrors;
        m_log(QStringLiteral("!! %1 cannot use the configuration: %2").arg(ins.productId(), d.error));
        return;
    }
    QString note;
    const auto answer = ins.apply(*d.item, &note);
    ++m_stats.configsApplied;
    m_log(QStringLiteral("   %1 applied configuration: %2").arg(ins.productId(), note));
    if (answer)
        queueReport(index, *answer, QStringLiteral("report"));
}

void Concentrator::queueReport(int index, const Instrument::Answer& answer, const QString& why)
{
    Instrument& ins = m_instruments[size_t(index)];
    // A newer report of the same parameter replaces one still waiting.
    const quint16 mid = ins.takeMid();
    const QByteArray bytes = parameterReport(mid, ins.number(), answer.uri, answer.value);
    const QString method = answer.uri == QLatin1String("i0") ? QStringLiteral("POST") : QStringLiteral("PUT");
    const QString what = QStringLiteral("%1 %2 %3 %4 %5=%6 (%7)")
                             .arg(method, answer.uri, ins.productId(), midText(mid), answer.uri, answer.value.display(),
                                  why);
    auto same = std::find_if(m_requests.begin(), m_requests.end(), [&](const Outgoing& o) {
        const auto f = parseFrame(o.bytes);
        return o.instrument == index && f && f->uri == answer.uri;
    });
    if (same != m_requests.end())
        *same = Outgoing{bytes, index, what};
    else
        m_requests.push_back(Outgoing{bytes, index, what});
}

} // namespace varnel::sim

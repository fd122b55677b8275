// Writes the seed corpus of the serial-link fuzz target: line scripts made of
// real frames as the instruments and the concentrator send them (the tests'
// frame builder), whole, cut, late, mixed with noise, and the gateway's
// commands with their answers. Every parameter-report URI gets a report of
// the length it needs.
//   fuzz_serial_link_seeds <folder>     (the committed corpus: fuzz/serial_link/corpus)
#include <QDir>
#include <QFile>
#include <cstdio>
#include <map>
#include <string>

#include "LineScript.h"
#include "link/ParameterReportTable.h"
#include "support/FrameBuilder.h"

using namespace varnel;
using fuzz::LineScript;
using test::hex;
using test::request;
using test::u32;

namespace {

constexpr quint32 kInstrument = 1234561;
constexpr quint32 kPendingInstrument = 1234567; // configuration waits for it (the target's rule)

QByteArray telemetry(quint16 mid, quint32 number = kInstrument)
{
    test::Telemetry t;
    t.number = number;
    return test::telemetryFrame(mid, t);
}

// A plausible value field for every row of the parameter-report table.
QByteArray valueField(const ParameterReport& row)
{
    switch (row.field) {
    case ValueField::Text:
        return row.count > 0 ? QByteArray("LoRa tank gauge v2.4 北京1号").leftJustified(row.count, ' ', true)
                             : QByteArray("192.168.10.20,5683");
    case ValueField::F32: {
        QByteArray b;
        for (int i = 0; i < row.count; ++i)
            b += test::f32(0.1f + 1.25f * float(i));
        return b;
    }
    case ValueField::I16: {
        QByteArray b;
        for (int i = 0; i < row.count; ++i)
            b += test::i16(qint16(i % 2 ? 60 : -20));
        return b;
    }
    case ValueField::U8:
    case ValueField::U16:
    case ValueField::U32:
        break;
    }
    const int width = row.field == ValueField::U8 ? 1 : row.field == ValueField::U16 ? 2 : 4;
    return QByteArray(row.count * width, '\x01');
}

std::map<std::string, QByteArray> seeds()
{
    std::map<std::string, QByteArray> s;
    const QByteArray t = telemetry(0x1234);
    const QByteArray putA0 = request('\x03', 0x0101, "a0", u32(kInstrument) + '\x01');
    const QByteArray putP10 = request('\x03', 0x0105, "p10", u32(kInstrument) + hex("000100020003"));

    // Telemetry: whole, with configuration waiting, cut, late, broken.
    s["telemetry_whole"] = LineScript().arrive(t).quiet(2).bytes();
    s["telemetry_pending_configuration"] = LineScript().arrive(telemetry(0x1235, kPendingInstrument)).bytes();
    s["telemetry_in_20_and_28"] = LineScript().arrive(t.left(20)).arrive(t.mid(20)).bytes();
    s["telemetry_short_first_piece"] = LineScript().arrive(t.left(7)).quiet(1).arrive(t.mid(7)).bytes();
    s["telemetry_stale_head_then_report"] = LineScript().arrive(t.left(20)).quiet(64).arrive(telemetry(0x1236)).bytes();
    s["telemetry_rest_in_time"] = LineScript().arrive(t.left(20)).quiet(8).arrive(t.mid(20)).bytes();
    QByteArray noMarker = t;
    noMarker[7] = '\0';
    s["telemetry_without_payload_marker"] = LineScript().arrive(noMarker).bytes();
    s["telemetry_into_the_next_frame"] = LineScript().arrive(t.left(20)).arrive(t.mid(20) + t.left(5)).bytes();
    test::Telemetry missing;
    missing.sensorType = 9;
    missing.level = missing.fill = missing.pressure = missing.temperature = -32768;
    s["telemetry_without_readings"] = LineScript().arrive(test::telemetryFrame(0x1237, missing)).bytes();

    // Parameter reports: every URI of the table at its length, then the odd ones.
    for (const ParameterReport& row : parameterReports()) {
        const QByteArray frame = request(row.post ? '\x02' : '\x03', 0x0200, row.uri,
                                         u32(kInstrument) + valueField(row));
        s[std::string(row.post ? "post_" : "put_") + row.uri] = LineScript().arrive(frame).bytes();
    }
    s["put_too_short"] = LineScript().arrive(request('\x03', 0x0106, "a0", u32(kInstrument))).bytes();
    s["put_without_handler"] = LineScript().arrive(request('\x03', 0x0102, "c2", u32(kInstrument) + '\x01')).bytes();
    s["put_split_after_5"] = LineScript().arrive(putA0.left(5)).arrive(putA0.mid(5)).bytes();
    s["put_split_after_2_of_p10"] = LineScript().arrive(putP10.left(2)).quiet(1).arrive(putP10.mid(2)).bytes();
    s["put_of_9_and_10_bytes"] =
        LineScript().arrive(hex("40030112b26130ff00")).quiet(1).arrive(hex("40030113b26130ff0000")).bytes();
    s["get_and_delete"] = LineScript()
                              .arrive(request('\x01', 0x0107, "o2", u32(kInstrument)))
                              .arrive(request('\x04', 0x0109, "a0", u32(kInstrument) + '\x01'))
                              .bytes();
    s["uri_option_unusable"] = LineScript().arrive(hex("40030110b1613000000007")).bytes();
    s["uri_not_utf8"] = LineScript().arrive(hex("40030111b2fffeff0000000701")).bytes();
    s["uri_with_line_breaks"] = LineScript().arrive(request('\x03', 0x010a, "\n\n", u32(kInstrument) + '\x01')).bytes();

    // The concentrator: its version frame, commands and their answers.
    s["version_frame"] = LineScript().arrive("D2LoRa-GW v3.1 build").bytes();
    s["alarm_on_answered"] = LineScript().command(1).arrive(hex("60410001ff00")).bytes();
    s["alarm_on_resent_once"] = LineScript().command(1).pause(2500).quiet(1).pause(2500).bytes();
    s["alarm_off_answered"] = LineScript().command(0).arrive(hex("60410001ff00")).bytes();
    s["self_check_answered"] = LineScript().command(2).quiet(1).arrive(hex("60410001ff02")).bytes();
    s["self_check_never_answered"] = LineScript().command(2).pause(11000).bytes();
    s["mode_switches"] =
        LineScript().command(4).arrive(hex("60410001ff01")).command(3).arrive(hex("60410002ff00")).bytes();
    s["unknown_command"] = LineScript().command(6).quiet(1).bytes();
    // Answers in the same read as a frame: behind a PUT, behind a report cut
    // by the read, and several back to back.
    s["self_check_answered_behind_a_put"] = LineScript().command(2).arrive(putA0 + hex("60410001ff02")).bytes();
    s["mode_answered_behind_a_report"] =
        LineScript().command(4).arrive(t.left(20)).arrive(t.mid(20) + hex("60410001ff01")).quiet(1).bytes();
    s["answers_back_to_back"] =
        LineScript().command(1).command(2).arrive(hex("60410001ff0060410002ff02") + putA0).quiet(1).bytes();

    // A busy line: frames back to back in 48-byte reads, with noise between.
    const QByteArray burst = t + putA0 + telemetry(0x1238, kPendingInstrument) + putP10 + hex("0102030405");
    s["burst_of_frames"] = LineScript().arrive(burst).quiet(2).bytes();
    s["noise_then_report"] = LineScript().arrive(hex("0102030405ff00")).quiet(1).arrive(t).bytes();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const std::map<std::string, QByteArray> all = seeds();
    for (const auto& [name, script] : all) {
        QFile f(dir.filePath(QString::fromStdString(name)));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(script) != script.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }
    std::printf("%zu seeds in %s\n", all.size(), argv[1]);
    return 0;
}

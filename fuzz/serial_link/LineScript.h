#pragma once
// The input of the serial-link fuzz target: a script of what happens on the
// line. Each step begins with one byte whose two high bits say what happens
// and whose six low bits (n) say how much:
//   00nnnnnn  the next n bytes arrive; the link reads them in one cycle,
//             or two when there are more than 48 (its largest read)
//   01nnnnnn  the line is quiet for n + 1 poll cycles
//   10nnnnnn  n x 250 ms pass without a cycle (a stalled machine), then one
//             quiet cycle
//   11nnnnnn  `alarm` n % 8 goes on the alarm-command queue (5 to 7 are no
//             command), then one quiet cycle
// A step cut short by the end of the input takes what is there.
#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace varnel::fuzz {

enum class Step : quint8 { Bytes = 0, Quiet = 1, Pause = 2, Command = 3 };

constexpr int kStepLimit = 63;
constexpr int kPauseStepMs = 250;

// Builds scripts step by step (the seed corpus is made with it).
class LineScript {
public:
    // `bytes` arrive as pieces of at most `piece` bytes, one read each.
    LineScript& arrive(const QByteArray& bytes, int piece = 48)
    {
        const int step = std::clamp(piece, 1, kStepLimit);
        for (int at = 0; at < bytes.size(); at += step) {
            const QByteArray part = bytes.mid(at, step);
            m_script += head(Step::Bytes, part.size());
            m_script += part;
        }
        return *this;
    }
    LineScript& quiet(int cycles)
    {
        for (; cycles > 0; cycles -= kStepLimit + 1)
            m_script += head(Step::Quiet, std::min(cycles, kStepLimit + 1) - 1);
        return *this;
    }
    LineScript& pause(int ms)
    {
        for (int steps = (ms + kPauseStepMs - 1) / kPauseStepMs; steps > 0; steps -= kStepLimit)
            m_script += head(Step::Pause, std::min(steps, kStepLimit));
        return *this;
    }
    LineScript& command(int alarm)
    {
        m_script += head(Step::Command, alarm & 7);
        return *this;
    }
    const QByteArray& bytes() const { return m_script; }

private:
    static char head(Step s, int n) { return static_cast<char>((static_cast<int>(s) << 6) | (n & kStepLimit)); }
    QByteArray m_script;
};

// Calls `visit(step, n, bytes)` for each step of a script; `bytes` is
// non-empty only for Step::Bytes.
template <typename Visit>
void forEachStep(const uint8_t* data, size_t size, Visit&& visit)
{
    size_t at = 0;
    while (at < size) {
        const auto step = static_cast<Step>(data[at] >> 6);
        const int n = data[at] & kStepLimit;
        ++at;
        QByteArray bytes;
        if (step == Step::Bytes) {
            const size_t take = std::min(size - at, static_cast<size_t>(n));
            bytes = QByteArray(reinterpret_cast<const char*>(data + at), static_cast<int>(take));
            at += take;
        }
        visit(step, n, bytes);
    }
}

} // namespace varnel::fuzz

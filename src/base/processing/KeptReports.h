#pragma once
// Reports the processing thread could not store yet, oldest first, each kept
// packed (about 110 bytes for a telemetry report), so a day of a large site
// fits a small, fixed budget.
//
// The budget counts each report's packed bytes plus what the allocator and
// the queue spend on it. Beyond it the oldest reports make room.
#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <deque>

#include "common/InstrumentReport.h"

namespace varnel {

class KeptReports {
public:
    // What the processing thread already did for a kept report.
    struct Marks {
        bool judged = false; // evaluated once on a readable database
        bool raised = false; // its alarm went out (command and popup)
    };
    struct Report {
        InstrumentReport item;
        Marks marks;
    };

    // 64 MiB: 144,000 telemetry reports (a day of 1,000 instruments at
    // 10-minute reports) take about 42 MB.
    static constexpr std::size_t kDefaultBudgetBytes = std::size_t(64) << 20;
    // Per report beside its packed bytes (array header, allocation, queue slot).
    static constexpr std::size_t kOverheadBytes = 64;

    explicit KeptReports(std::size_t budgetBytes = kDefaultBudgetBytes) : m_budget(budgetBytes) {}

    // Keeps `report` behind the others; drops the oldest while over budget
    // and returns how many were dropped (never the one just kept).
    std::size_t push(const Report& report);
    // The oldest report. Only when not empty.
    Report front() const;
    void setFrontMarks(const Marks& marks);
    void popFront();

    bool empty() const { return m_reports.empty(); }
    // Safe to read from any thread.
    std::size_t size() const { return m_count.load(); }
    std::size_t bytes() const { return m_bytes; }
    std::size_t budgetBytes() const { return m_budget; }

    // The packed form of a report and back; every value keeps its type.
    static QByteArray pack(const InstrumentReport& report);
    static InstrumentReport unpack(const QByteArray& packed);

private:
    struct Packed {
        QByteArray bytes;
        Marks marks;
    };
    static std::size_t cost(const Packed& p) { return std::size_t(p.bytes.size()) + kOverheadBytes; }
    void dropFront();

    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::deque<Packed> m_reports;
    std::atomic<std::size_t> m_count{0};
};

} // namespace varnel

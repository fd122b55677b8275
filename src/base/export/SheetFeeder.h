#pragma once
// Rows of an export handed to an .xlsx sheet on a thread of its own: the
// query and the formatting of the next rows go on while the library writes
// the last ones (each about half of a large export's time). Rows go over in
// batches, and at most a few thousand wait, so memory stays flat.
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "xls/XlsxWorkbook.h"

namespace varnel {

class SheetFeeder {
public:
    explicit SheetFeeder(xls::XlsxWorkbook::Sheet& sheet);
    // Waits for the rows handed over.
    ~SheetFeeder();
    SheetFeeder(const SheetFeeder&) = delete;
    SheetFeeder& operator=(const SheetFeeder&) = delete;

    // Queues the next row; false once the sheet has refused one (the rows
    // after it are not written).
    bool push(QStringList row);
    // Waits until every row is written; the sheet's refusal, or nothing.
    QString finish();

private:
    using Batch = std::vector<QStringList>;
    void handOver();
    void run();

    static constexpr size_t kBatchRows = 256;
    static constexpr size_t kBatchesWaiting = 16;

    xls::XlsxWorkbook::Sheet& m_sheet;
    Batch m_batch; // filled by the caller's thread
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_waiting;
    bool m_closing = false;
    bool m_failed = false;
    QString m_error;
    std::thread m_writer;
};

} // namespace varnel

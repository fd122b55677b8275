#include "export/SheetFeeder.h"

#include <exception>

namespace varnel {

SheetFeeder::SheetFeeder(xls::XlsxWorkbook::Sheet& sheet) : m_sheet(sheet)
{
    m_batch.reserve(kBatchRows);
    m_writer = std::thread([this] { run(); });
}

SheetFeeder::~SheetFeeder()
{
    finish();
}

bool SheetFeeder::push(QStringList row)
{
    m_batch.push_back(std::move(row));
    if (m_batch.size() >= kBatchRows)
        handOver();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_failed;
}

void SheetFeeder::handOver()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() < kBatchesWaiting || m_failed; });
    if (!m_failed)
        m_waiting.push_back(std::move(m_batch));
    m_batch = Batch();
    m_batch.reserve(kBatchRows);
    m_changed.notify_all();
}

QString SheetFeeder::finish()
{
    if (m_writer.joinable()) {
        if (!m_batch.empty())
            handOver();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_writer.join();
    }
    return m_error;
}

void SheetFeeder::run()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_waiting.empty() || m_closing; });
            if (m_waiting.empty())
                return; // closing, and nothing left
            batch = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        m_changed.notify_all();
        for (const QStringList& row : batch) {
            try {
                m_sheet.appendRow(row);
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failed = true;
                m_error = QString::fromUtf8(e.what());
                m_waiting.clear();
                m_changed.notify_all();
                return;
            }
        }
    }
}

} // namespace varnel

#pragma once
// The data log, log/data.log: every byte string that crosses the serial link.
// Line form "%Y-%m-%d %H:%M:%S,mmm ==== message"; rotation unit and interval
// from DEFAULT time_unit / interval.
#include <QString>
#include <memory>

namespace varnel {

class Clock;
class LogBudget;
class RotatingLogFile;

class DataLog {
public:
    // unit: "S", "M", "H" or "D"; interval >= 1. Throws VarnelError for a bad
    // unit or interval, or a file that cannot be opened.
    DataLog(const QString& filePath, const QString& unit, int interval, Clock* clock = nullptr);
    ~DataLog();

    void write(const QString& message);
    QString filePath() const;
    // The file and its rotated copies count against `budget` from now on.
    void limitTo(std::shared_ptr<LogBudget> budget);

private:
    std::unique_ptr<RotatingLogFile> m_file;
};

} // namespace varnel

#pragma once
// The column widths of a sheet: fitted to the widest text written in each
// column (capped, so one long name does not push the rest off screen), unless
// set by the writer's user. Widths are in characters of the default font.
#include <QString>
#include <vector>

namespace varnel::xls {

enum class RowStyle {
    Plain,  // the default cell style
    Header, // bold, with a thin bottom border
};

class ColumnWidths {
public:
    static constexpr double kMaxFitted = 50; // characters
    static constexpr double kMinFitted = 4;

    // Widens `column` to `text`, a header text a little more (bold is wider).
    void fit(int column, const QString& text, RowStyle style);
    // A width of the user's own, kept whatever is written after.
    void set(int column, double width);

    // Columns that have a width (fitted or set), from column 0.
    int count() const { return static_cast<int>(m_width.size()); }
    // The width of `column`; 0 for one that keeps the sheet's default.
    double width(int column) const;

private:
    void grow(int columns);

    std::vector<double> m_width; // fitted, or set
    std::vector<bool> m_set;
};

} // namespace varnel::xls

#include "xls/ColumnWidths.h"

#include <algorithm>

#include "xls/CellText.h"

namespace varnel::xls {

namespace {
constexpr double kPadding = 1; // a little room on both sides of the text
constexpr double kBoldFactor = 1.1;
} // namespace

void ColumnWidths::grow(int columns)
{
    if (columns > count()) {
        m_width.resize(static_cast<size_t>(columns), 0.0);
        m_set.resize(static_cast<size_t>(columns), false);
    }
}

void ColumnWidths::fit(int column, const QString& text, RowStyle style)
{
    if (column < 0 || text.isEmpty())
        return;
    grow(column + 1);
    const size_t c = static_cast<size_t>(column);
    // A text of n units is never wider than 2n: most cells need no measuring.
    if (m_set[c] || m_width[c] >= kMaxFitted || 2.0 * text.size() * kBoldFactor + kPadding <= m_width[c])
        return;
    double w = displayWidth(text);
    if (style == RowStyle::Header)
        w *= kBoldFactor;
    m_width[c] = std::max(m_width[c], std::clamp(w + kPadding, kMinFitted, kMaxFitted));
}

void ColumnWidths::set(int column, double width)
{
    if (column < 0)
        return;
    grow(column + 1);
    m_width[static_cast<size_t>(column)] = std::max(0.0, width);
    m_set[static_cast<size_t>(column)] = true;
}

double ColumnWidths::width(int column) const
{
    return column >= 0 && column < count() ? m_width[static_cast<size_t>(column)] : 0.0;
}

} // namespace varnel::xls

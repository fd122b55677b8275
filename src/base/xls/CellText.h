#pragma once
// Rules both workbook writers share: what a sheet may be named, how a text
// is kept readable by every reader, and how wide a text shows.
#include <QString>

namespace varnel::xls {

// Characters of one cell in either format (UTF-16 units, as Excel counts).
constexpr int kMaxTextLength = 32767;

// Not empty, at most 31 characters, none of : \ / ? * [ ].
bool validSheetName(const QString& name);

// `text` with every lone surrogate replaced by U+FFFD: readers decode the
// characters as UTF-16 (or UTF-8) and would refuse it. Copies shallowly;
// detaches only when it replaces a character.
QString withoutLoneSurrogates(const QString& text);

// Width of `text` in characters of the sheet's default font: wide East Asian
// characters count two, a surrogate pair one character; of several lines the
// widest.
double displayWidth(const QString& text);

} // namespace varnel::xls

#include "xls/CellText.h"

#include <algorithm>

namespace varnel::xls {

namespace {

// East Asian Wide and Fullwidth blocks: CJK, kana, Hangul, full-width forms.
bool wide(uint c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

bool validSheetName(const QString& name)
{
    if (name.isEmpty() || name.size() > 31)
        return false;
    for (const QChar c : name) {
        if (QStringLiteral(":\\/?*[]").contains(c))
            return false;
    }
    return true;
}

QString withoutLoneSurrogates(const QString& text)
{
    QString out = text;
    const int n = out.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

double displayWidth(const QString& text)
{
    double widest = 0;
    double line = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        uint c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += wide(c) ? 2 : 1;
    }
    return std::max(widest, line);
}

} // namespace varnel::xls

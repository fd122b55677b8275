#include "common/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace varnel {

namespace {

// Number of decimal places that write the double exactly: a finite double is
// M * 2^e with M an odd integer, and 2^-k has exactly k decimal places.
int exactPlaces(double value)
{
    if (value == 0.0)
        return 0;
    int exp = 0;
    const double frac = std::frexp(std::fabs(value), &exp); // value = frac * 2^exp
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(frac, 53));
    int e = exp - 53;
    while ((mantissa & 1u) == 0) {
        mantissa >>= 1;
        ++e;
    }
    return e < 0 ? -e : 0;
}

QString nonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

} // namespace

QString numberText(double value)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);

    // Shortest round-trip digits, in the form d[.ddd]e[+-]xx.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);

    std::string sign;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        sign = "-";
        pos = 1;
    }
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < ePos; ++i) {
        if (sci[i] != '.')
            digits.push_back(sci[i]);
    }
    const int exp10 = std::stoi(sci.substr(ePos + 1));
    const int n = static_cast<int>(digits.size());

    std::string out = sign;
    if (exp10 >= -4 && exp10 < 16) {
        if (exp10 < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp10 - 1), '0');
            out += digits;
        } else if (exp10 + 1 >= n) {
            out += digits;
            out.append(static_cast<std::size_t>(exp10 + 1 - n), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exp10 + 1));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exp10 + 1));
        }
    } else {
        out += digits.substr(0, 1);
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        char expBuf[16];
        std::snprintf(expBuf, sizeof expBuf, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
        out += expBuf;
    }
    return QString::fromLatin1(out.data(), static_cast<int>(out.size()));
}

double roundTo(double value, int places)
{
    if (!std::isfinite(value) || value == 0.0)
        return value;
    const int exact = exactPlaces(value);
    if (places >= exact)
        return value; // already has no more than `places` decimals

    // The exact decimal expansion of the double.
    std::string text(static_cast<std::size_t>(exact) + 330, '\0');
    const auto res = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, exact);
    if (res.ec != std::errc())
        return value;
    text.resize(static_cast<std::size_t>(res.ptr - text.data()));

    const bool negative = text[0] == '-';
    const std::size_t start = negative ? 1 : 0;
    std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        dot = text.size(); // a whole number, rounded to tens or more
    std::string digits = text.substr(start, dot - start);
    if (dot < text.size())
        digits += text.substr(dot + 1);
    const int intDigits = static_cast<int>(dot - start);

    // Keep `kept` leading digits; `places` may be negative (tens, hundreds...).
    const int kept = intDigits + places;
    const int total = static_cast<int>(digits.size());
    std::string keptDigits = kept > 0 ? digits.substr(0, static_cast<std::size_t>(kept)) : std::string();

    bool up = false;
    if (kept >= 0) {
        const char first = digits[static_cast<std::size_t>(kept)];
        if (first > '5') {
            up = true;
        } else if (first == '5') {
            bool restZero = true;
            for (int i = kept + 1; i < total; ++i) {
                if (digits[static_cast<std::size_t>(i)] != '0') {
                    restZero = false;
                    break;
                }
            }
            if (!restZero) {
                up = true;
            } else {
                // Exact tie: to the even digit (an empty kept part counts as 0).
                const int last = keptDigits.empty() ? 0 : keptDigits.back() - '0';
                up = (last % 2) != 0;
            }
        }
    }
    // kept < 0: the value is below half a unit of the rounding position.

    if (up) {
        int i = static_cast<int>(keptDigits.size()) - 1;
        while (i >= 0 && keptDigits[static_cast<std::size_t>(i)] == '9') {
            keptDigits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0)
            ++keptDigits[static_cast<std::size_t>(i)];
        else
            keptDigits.insert(keptDigits.begin(), '1');
    }
    if (keptDigits.empty())
        keptDigits = "0";

    // Back to a double: digits * 10^-places, read with correct rounding.
    std::string result = negative ? "-" : "";
    result += keptDigits;
    result += 'e';
    result += std::to_string(-places);
    // strtod rounds correctly and saturates to infinity or zero; the text
    // has no decimal point, so the locale does not matter.
    return std::strtod(result.c_str(), nullptr);
}

QString fixedText(double value, int places)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    if (places < 0)
        places = 0;
    const int size = std::snprintf(nullptr, 0, "%.*f", places, value);
    std::string buf(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), "%.*f", places, value);
    buf.resize(static_cast<std::size_t>(size));
    return QString::fromLatin1(buf.data(), static_cast<int>(buf.size()));
}

} // namespace varnel

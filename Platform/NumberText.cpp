/*
 * Formats doubles and parses integers with std::to_chars and std::from_chars, which ignore the
 * locale, so a user's decimal comma or digit grouping does not affect the text.
 */
#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Platform {

namespace {
QString text(const char* begin, const char* end) { return QString::fromLatin1(begin, end - begin); }
}  // namespace

QString shortestText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return text(buffer, result.ptr);
}

QString swiftDescription(double value)
{
    if (!std::isfinite(value)) return shortestText(value);
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    char buffer[64];
    const auto scientific = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // The scientific form is made first to learn the exponent: 12.5 gives "1.25e+01", so 1, and
    // 0.00001 gives "1e-05", so -5, below the plain range.
    const char* exponentText = std::find(buffer, scientific.ptr, 'e') + 1;
    // from_chars() takes no leading plus.
    if (*exponentText == '+') ++exponentText;
    int exponent = 0;
    std::from_chars(exponentText, scientific.ptr, exponent);
    // Whole numbers up to 2^53 and fractions from 1e-4 on stay in plain decimal.
    constexpr double kLargestPlain = 9007199254740992.0;
    // Large values must leave here: 1e300 in plain decimal would not fit in 64 characters.
    if (std::fabs(value) > kLargestPlain || exponent < -4) return text(buffer, scientific.ptr);

    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString plain = text(buffer, fixed.ptr);
    if (!plain.contains(QLatin1Char('.'))) plain += QStringLiteral(".0");
    return plain;
}

std::optional<long long> decimalInteger(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end) return std::nullopt;
    // Checked digit by digit because a second sign would otherwise pass: "+-5" leaves "-5", which
    // from_chars() accepts.
    for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
    }
    // Parsed with its sign so that the most negative value fits.
    const QByteArray digits = (negative ? QByteArray("-") : QByteArray()) + QByteArray(begin, end - begin);
    long long result = 0;
    const auto [ptr, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), result);
    // 9223372036854775808 is one too large and gives none; with a minus sign it fits.
    if (error != std::errc() || ptr != digits.constData() + digits.size()) return std::nullopt;
    return result;
}

}  // namespace Platform

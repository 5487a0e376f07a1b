#include "NumberText.h"

#include <charconv>

namespace Platform {

QString shortestText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString swiftDescription(double value)
{
    QString text = shortestText(value);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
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
    for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
    }
    // Parsed with its sign so that the most negative value fits.
    const QByteArray digits = (negative ? QByteArray("-") : QByteArray()) + QByteArray(begin, end - begin);
    long long result = 0;
    const auto [ptr, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), result);
    if (error != std::errc() || ptr != digits.constData() + digits.size()) return std::nullopt;
    return result;
}

}  // namespace Platform

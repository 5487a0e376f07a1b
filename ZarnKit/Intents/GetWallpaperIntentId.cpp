/*
 * Translates between a wallpaper choice and its text. Reading tries the fixed names, then the tag
 * prefix, then a number, and throws when none fits. An id may change its spelling on the way: "+7"
 * and "007" both read as 7, which is written back as "7".
 */
#include "GetWallpaperIntentId.h"

#include "IntentsError.h"

#include "Platform/Overloaded.h"

#include <limits>

namespace ZarnKit {

namespace {
const QString kToday = QStringLiteral("today");
const QString kRandom = QStringLiteral("random");
const QString kFavorites = QStringLiteral("favorites");
const QString kRandomPrefix = QStringLiteral("random.");
}  // namespace

std::optional<qint64> parseDecimalInteger(const QString& text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        index = 1;
    }
    // Refuses both an empty text and a lone sign.
    if (index == text.size()) return std::nullopt;
    // Accumulated as a negative number, whose range is the larger one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; index < text.size(); ++index) {
        const char16_t c = text.at(index).unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Checked before the multiplication, which could overflow. With -922337203685477580 so
        // far, a digit 8 passes and gives exactly the lowest value; a digit 9 moves the bound to
        // -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest value has no positive counterpart, so "9223372036854775808" is refused although
    // the same digits with a minus sign were returned above.
    if (value == lowest) return std::nullopt;
    return -value;
}

QString GetWallpaperIntentId::raw() const
{
    return std::visit(Platform::Overloaded{
                          [](const Random& random) { return random.tagName ? kRandomPrefix + *random.tagName : kRandom; },
                          [](const Id& id) { return QString::number(id.value); },
                          [](const Today&) { return kToday; },
                          [](const Favorites&) { return kFavorites; },
                      },
                      value_);
}

GetWallpaperIntentId GetWallpaperIntentId::fromRaw(const QString& raw)
{
    if (raw == kToday) return today();
    if (raw == kRandom) return random();
    if (raw == kFavorites) return favorites();
    // raw() writes a random choice with a tag this way.
    if (raw.startsWith(kRandomPrefix)) return random(raw.mid(kRandomPrefix.size()));
    if (const auto number = parseDecimalInteger(raw)) return id(*number);
    throw IntentsError::invalidParameter(raw);
}

}  // namespace ZarnKit

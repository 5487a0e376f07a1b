/*
 * Turns a version text into number parts and pre-release parts, dropping trailing zeros while
 * parsing so that the comparison can work on the lists directly.
 */
#include "UpdateVersion.h"

#include "Platform/VersionText.h"

#include <algorithm>

namespace Platform {

UpdateVersion::UpdateVersion(QString text, QList<quint64> numbers, QStringList preRelease)
    : text_(std::move(text)), numbers_(std::move(numbers)), preRelease_(std::move(preRelease))
{
}

std::optional<UpdateVersion> UpdateVersion::parse(QStringView text)
{
    if (text.size() > kMaximumLength) return std::nullopt;
    const auto parts = VersionText::split(text);
    if (!parts) return std::nullopt;
    QList<quint64> numbers;
    // The split keeps empty parts, so "1..2" yields an empty one here instead of passing as 1.2.
    for (QStringView part : parts->core.split(u'.')) {
        const auto number = parseVersionNumber(part);
        if (!number) return std::nullopt;
        numbers << *number;
    }
    while (!numbers.isEmpty() && numbers.last() == 0) numbers.removeLast();
    // "1.0.0" keeps its text but stores [1], and "0.0" stores an empty list, which sorts below [0,
    // 1].
    return UpdateVersion(text.toString(), numbers, parts->preRelease);
}

std::strong_ordering operator<=>(const UpdateVersion& a, const UpdateVersion& b)
{
    // Trailing zeros are gone, so the part lists compare as they are: a list
    // that the other starts is below it.
    if (const auto order = std::lexicographical_compare_three_way(a.numbers_.begin(), a.numbers_.end(),
                                                                  b.numbers_.begin(), b.numbers_.end());
        order != 0)
        return order;
    // Reached only when the numbers tie, as for 1.2-beta and 1.2.0; 1.10 against 1.9 is settled
    // above.
    return comparePreReleases(a.preRelease_, b.preRelease_);
}

}  // namespace Platform

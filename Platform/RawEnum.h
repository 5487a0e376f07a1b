/*
 * Maps enumeration values to text and back by a linear search of one fixed array, which also
 * supplies the list of all cases. If a value or text is entered twice, the first entry wins.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace Platform {

// The raw text values of an enumeration, in declaration order.
template <typename E, std::size_t N>
struct RawValueTable {
    std::array<std::pair<E, const char*>, N> entries;

    QString toRaw(E value) const
    {
        for (const auto& [candidate, raw] : entries) {
            if (candidate == value) return QString::fromUtf8(raw);
        }
        // A value that is not in the table gives a null string.
        return {};
    }

    std::optional<E> fromRaw(QStringView raw) const
    {
        for (const auto& [candidate, text] : entries) {
            if (raw == QString::fromUtf8(text)) return candidate;
        }
        return std::nullopt;
    }

    std::array<E, N> allCases() const
    {
        std::array<E, N> cases{};
        for (std::size_t i = 0; i < N; ++i) cases[i] = entries[i].first;
        return cases;
    }
};

// E is named by the caller and N is counted from the pairs: three pairs give an array of three.
template <typename E, typename... Pairs>
constexpr auto makeRawValueTable(Pairs... pairs)
{
    return RawValueTable<E, sizeof...(Pairs)>{{{pairs...}}};
}

}  // namespace Platform

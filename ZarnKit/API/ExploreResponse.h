#pragma once

#include "ExploreItems.h"

#include "Platform/HashCombine.h"
#include "Platform/Json.h"

#include <QList>
#include <QString>

#include <concepts>
#include <optional>
#include <variant>

namespace ZarnKit {

// The today shelf of the explore page.
struct ExploreTodaySection {
    QList<ExploreTodayWallpaper> data;

    const QList<ExploreTodayWallpaper>& wallpapers() const { return data; }

    static ExploreTodaySection fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

// A titled shelf of the explore page; the item type tells the shelves apart.
template <typename Item, bool Equatable>
struct ExploreTitledSection {
    QString id;
    QString title;
    std::optional<QString> moreLink;
    QList<Item> data;

    const QList<Item>& collections() const
        requires std::same_as<Item, ExploreCollection>
    {
        return data;
    }

    static ExploreTitledSection fromJson(const Platform::Json::Reader& reader)
    {
        return {.id = reader.required<QString>(QStringLiteral("id")),
                .title = reader.required<QString>(QStringLiteral("title")),
                .moreLink = reader.optional<QString>(QStringLiteral("moreLink")),
                .data = reader.required<QList<Item>>(QStringLiteral("data"))};
    }

    QJsonObject toJson() const
    {
        return Platform::Json::Writer()
            .set(QStringLiteral("id"), id)
            .set(QStringLiteral("title"), title)
            .set(QStringLiteral("moreLink"), moreLink)
            .set(QStringLiteral("data"), data)
            .object();
    }

    friend bool operator==(const ExploreTitledSection& a, const ExploreTitledSection& b)
        requires Equatable
    {
        return a.id == b.id && a.title == b.title && a.moreLink == b.moreLink && a.data == b.data;
    }
};

template <typename Item>
size_t qHash(const ExploreTitledSection<Item, true>& section, size_t seed = 0)
{
    using namespace Platform::HashCombine;
    seed = value(seed, section.id);
    seed = value(seed, section.title);
    seed = optional(seed, section.moreLink);
    return list(seed, section.data);
}

// The collections row compares like none of its neighbours: it has no equality.
using ExploreCollectionsSection = ExploreTitledSection<ExploreCollection, false>;
using ExploreCollectionSection = ExploreTitledSection<ExploreCollectionWallpaper, true>;
using ExploreTagSection = ExploreTitledSection<ExploreTagWallpaper, true>;
using ExploreTagsSection = ExploreTitledSection<ExploreTag, true>;

// One shelf; on the wire a flat object whose "type" names the case, beside
// the payload's own keys.
struct ExploreSection {
    // In declaration order, as the payload's index in `value`.
    enum class Type { today, collections, collection, tag, tags };

    std::variant<ExploreTodaySection, ExploreCollectionsSection, ExploreCollectionSection, ExploreTagSection,
                 ExploreTagsSection>
        value;

    Type type() const { return static_cast<Type>(value.index()); }

    static ExploreSection fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

QString toRaw(ExploreSection::Type type);

// The explore page: an identified, ordered list of shelves.
struct ExploreResponse {
    QString id;
    QList<ExploreSection> content;

    static ExploreResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

}  // namespace ZarnKit

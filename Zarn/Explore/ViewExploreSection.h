#pragma once

#include "ZarnKit/API/ExploreItems.h"

#include "Platform/Json.h"

#include <QList>
#include <QString>

#include <concepts>
#include <optional>
#include <variant>

namespace Zarn {

// One large image of the explore page's row of today's wallpapers.
struct HeroImage {
    qint64 id = 0;
    std::optional<QString> identifier;
    QString imageURL;
    std::optional<QString> livePhotoVideoURL;
    QString title;
    std::optional<QString> subtitle;
    bool isLocked = false;

    static HeroImage fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const HeroImage&, const HeroImage&) = default;
};

// One wallpaper cell of a collection's or a tag's row.
struct WallpaperItem {
    qint64 id = 0;
    std::optional<QString> imageURL;
    std::optional<QString> identifier;
    std::optional<QString> livePhotoVideoURL;
    bool isLocked = false;
    std::optional<QString> title;

    static WallpaperItem fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const WallpaperItem&, const WallpaperItem&) = default;
};

// One tag of the row of categories.
struct Category {
    qint64 id = 0;
    QString name;
    std::optional<QString> imageURL;
    std::optional<qint64> count;

    static Category fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const Category&, const Category&) = default;
};

// A titled row of the explore page. `Case` names the row's kind and the key of
// its list in the stored form.
template <typename Item, typename Case>
struct TitledExploreRow {
    QString id;
    QString title;
    std::optional<QString> moreLink;
    QList<Item> items;

    // The tags row calls its list by this name.
    const QList<Item>& categories() const
        requires std::same_as<Item, Category>
    {
        return items;
    }

    static TitledExploreRow fromJson(const Platform::Json::Reader& reader)
    {
        return {.id = reader.required<QString>(QStringLiteral("id")),
                .title = reader.required<QString>(QStringLiteral("title")),
                .moreLink = reader.optional<QString>(QStringLiteral("moreLink")),
                .items = reader.required<QList<Item>>(QString::fromLatin1(Case::listKey))};
    }

    QJsonObject toJson() const
    {
        return Platform::Json::Writer()
            .set(QStringLiteral("id"), id)
            .set(QStringLiteral("title"), title)
            .set(QStringLiteral("moreLink"), moreLink)
            .set(QString::fromLatin1(Case::listKey), items)
            .object();
    }

    friend bool operator==(const TitledExploreRow&, const TitledExploreRow&) = default;
};

// One display section of the explore page, in the form the page shows and the
// cache stores: an object with exactly one member, named by the case.
struct ViewExploreSection {
    struct CollectionsCase {
        static constexpr const char* listKey = "items";
    };
    struct CollectionCase {
        static constexpr const char* listKey = "items";
    };
    struct TagCase {
        static constexpr const char* listKey = "items";
    };
    struct TagsCase {
        static constexpr const char* listKey = "categories";
    };

    struct Today {
        QString id;
        QList<HeroImage> heroImages;

        static Today fromJson(const Platform::Json::Reader& reader);
        QJsonObject toJson() const;

        friend bool operator==(const Today&, const Today&) = default;
    };
    using Collections = TitledExploreRow<ZarnKit::ExploreCollection, CollectionsCase>;
    using Collection = TitledExploreRow<WallpaperItem, CollectionCase>;
    using Tag = TitledExploreRow<WallpaperItem, TagCase>;
    using Tags = TitledExploreRow<Category, TagsCase>;

    // In declaration order, as the payload's index in `value`.
    enum class Kind { today, collections, collection, tag, tags };

    std::variant<Today, Collections, Collection, Tag, Tags> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The identity of the section: the id of its case.
    QString id() const;

    // Throws Platform::Json::DecodingError; "Invalid number of keys found,
    // expected one." when the object has no member, or several, with a case's
    // name (members of other names are ignored).
    static ViewExploreSection fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ViewExploreSection&, const ViewExploreSection&) = default;
};

// "today", "collections", "collection", "tag", "tags".
QString toRaw(ViewExploreSection::Kind kind);

}  // namespace Zarn

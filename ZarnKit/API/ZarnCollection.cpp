/*
 * Converts collections and their header links to and from JSON and hashes them. A collection's
 * conversion reaches down into its author, links and wallpapers, each of which has a JSON form and
 * a hash of its own. The key texts are written out separately in the reading and writing methods,
 * so a renamed key must be changed in both.
 */
#include "ZarnCollection.h"

#include "Platform/HashCombine.h"

namespace ZarnKit {

ZarnCollectionHeaderLink ZarnCollectionHeaderLink::fromJson(const Platform::Json::Reader& reader)
{
    // Only the address is required, since it is what identifies the link; a link without text is
    // still valid.
    return {.text = reader.optional<QString>(QStringLiteral("text")),
            .url = reader.required<QString>(QStringLiteral("url"))};
}

QJsonObject ZarnCollectionHeaderLink::toJson() const
{
    return Platform::Json::Writer().set(QStringLiteral("text"), text).set(QStringLiteral("url"), url).object();
}

ZarnCollection ZarnCollection::fromJson(const Platform::Json::Reader& reader)
{
    // Designated initialisers must follow the order in which the struct declares its members. The
    // wallpapers key has to be present, so a collection without wallpapers is sent with an empty
    // array, while headerLinks may be missing altogether.
    return {.id = reader.required<QString>(QStringLiteral("id")),
            .name = reader.required<QString>(QStringLiteral("name")),
            .author = reader.optional<ZarnPublicAPI::ZarnAuthor>(QStringLiteral("author")),
            .content = reader.optional<QString>(QStringLiteral("content")),
            .description = reader.optional<QString>(QStringLiteral("description")),
            .headerImage = reader.optional<QString>(QStringLiteral("headerImage")),
            .headerLinks = reader.optional<QList<ZarnCollectionHeaderLink>>(QStringLiteral("headerLinks")),
            .wallpapers = reader.required<QList<ZarnCollectionWallpaper>>(QStringLiteral("wallpapers"))};
}

QJsonObject ZarnCollection::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("author"), author)
        .set(QStringLiteral("content"), content)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("headerImage"), headerImage)
        .set(QStringLiteral("headerLinks"), headerLinks)
        .set(QStringLiteral("wallpapers"), wallpapers)
        .object();
}

size_t qHash(const ZarnCollectionHeaderLink& link, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = optional(seed, link.text);
    return value(seed, link.url);
}

size_t qHash(const ZarnCollection& collection, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = value(seed, collection.id);
    seed = value(seed, collection.name);
    seed = optional(seed, collection.author);
    seed = optional(seed, collection.content);
    seed = optional(seed, collection.description);
    seed = optional(seed, collection.headerImage);
    // An absent list of links and an empty one are different values to the equality, hence the
    // helper for optional lists here and the plain one for wallpapers.
    seed = optionalList(seed, collection.headerLinks);
    return list(seed, collection.wallpapers);
}

}  // namespace ZarnKit

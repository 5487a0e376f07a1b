/*
 * Converts the explore page's sections and their items to and from JSON. Reading a section first
 * finds the one member named after a case, then uses that case's position to pick the variant
 * alternative that decodes the member's value. Writing visits the alternative held and wraps its
 * object under the case's name. Both directions depend on Kind listing its cases in the order of
 * the variant's types, and on the raw names below serving as member names.
 */
#include "ViewExploreSection.h"

#include "Platform/RawEnum.h"

#include <utility>

namespace Zarn {

namespace {
using Platform::Json::Codec;
using Platform::Json::DecodingError;

// These strings are the member names in stored sections. If one is changed, sections stored under
// the old name no longer match a case and fail to decode.
inline constexpr auto kKindRawValues = Platform::makeRawValueTable<ViewExploreSection::Kind>(
    std::pair{ViewExploreSection::Kind::today, "today"},
    std::pair{ViewExploreSection::Kind::collections, "collections"},
    std::pair{ViewExploreSection::Kind::collection, "collection"}, std::pair{ViewExploreSection::Kind::tag, "tag"},
    std::pair{ViewExploreSection::Kind::tags, "tags"});

using Payload = decltype(ViewExploreSection::value);

// The payload of the case at `index`, read from the member's value.
template <std::size_t... Index>
Payload readPayload(std::size_t index, const QJsonValue& member, const QString& path, std::index_sequence<Index...>)
{
    // The index is known at run time but the payload's type must be fixed at compile time, so the
    // fold tests each position and only the matching one decodes. For index 3 the tag branch reads
    // a Tag and the other four do nothing.
    std::optional<Payload> payload;
    ((index == Index
          ? void(payload.emplace(std::in_place_index<Index>,
                                 Codec<std::variant_alternative_t<Index, Payload>>::read(member, path)))
          : void()),
     ...);
    // Relies on index being below the number of alternatives; with a larger one no branch fills
    // the optional.
    return std::move(*payload);
}
}  // namespace

QString toRaw(ViewExploreSection::Kind kind) { return kKindRawValues.toRaw(kind); }

HeroImage HeroImage::fromJson(const Platform::Json::Reader& reader)
{
    // Designated initialisers must follow the order of the struct's declaration, so moving a field
    // there means moving it here. The key strings are repeated in toJson, and the two must stay
    // equal for a stored image to read back.
    return {.id = reader.required<qint64>(QStringLiteral("id")),
            .identifier = reader.optional<QString>(QStringLiteral("identifier")),
            .imageURL = reader.required<QString>(QStringLiteral("imageURL")),
            .livePhotoVideoURL = reader.optional<QString>(QStringLiteral("livePhotoVideoURL")),
            .title = reader.required<QString>(QStringLiteral("title")),
            .subtitle = reader.optional<QString>(QStringLiteral("subtitle")),
            .isLocked = reader.required<bool>(QStringLiteral("isLocked"))};
}

QJsonObject HeroImage::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("imageURL"), imageURL)
        .set(QStringLiteral("livePhotoVideoURL"), livePhotoVideoURL)
        .set(QStringLiteral("title"), title)
        .set(QStringLiteral("subtitle"), subtitle)
        .set(QStringLiteral("isLocked"), isLocked)
        .object();
}

WallpaperItem WallpaperItem::fromJson(const Platform::Json::Reader& reader)
{
    // Unlike a hero image, a cell may come without an image address or a title; only id and
    // isLocked are required.
    return {.id = reader.required<qint64>(QStringLiteral("id")),
            .imageURL = reader.optional<QString>(QStringLiteral("imageURL")),
            .identifier = reader.optional<QString>(QStringLiteral("identifier")),
            .livePhotoVideoURL = reader.optional<QString>(QStringLiteral("livePhotoVideoURL")),
            .isLocked = reader.required<bool>(QStringLiteral("isLocked")),
            .title = reader.optional<QString>(QStringLiteral("title"))};
}

QJsonObject WallpaperItem::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("imageURL"), imageURL)
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("livePhotoVideoURL"), livePhotoVideoURL)
        .set(QStringLiteral("isLocked"), isLocked)
        .set(QStringLiteral("title"), title)
        .object();
}

Category Category::fromJson(const Platform::Json::Reader& reader)
{
    // The count is optional, which keeps an unknown count distinct from a count of 0.
    return {.id = reader.required<qint64>(QStringLiteral("id")),
            .name = reader.required<QString>(QStringLiteral("name")),
            .imageURL = reader.optional<QString>(QStringLiteral("imageURL")),
            .count = reader.optional<qint64>(QStringLiteral("count"))};
}

QJsonObject Category::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("imageURL"), imageURL)
        .set(QStringLiteral("count"), count)
        .object();
}

ViewExploreSection::Today ViewExploreSection::Today::fromJson(const Platform::Json::Reader& reader)
{
    // The list is a required member, so a row without images is expressed by an empty array rather
    // than by leaving the key out.
    return {.id = reader.required<QString>(QStringLiteral("id")),
            .heroImages = reader.required<QList<HeroImage>>(QStringLiteral("heroImages"))};
}

QJsonObject ViewExploreSection::Today::toJson() const
{
    return Platform::Json::Writer().set(QStringLiteral("id"), id).set(QStringLiteral("heroImages"), heroImages).object();
}

QString ViewExploreSection::id() const
{
    // The lambda is instantiated for each alternative, so a new payload type needs a QString
    // member called id for this to compile.
    return std::visit([](const auto& payload) { return payload.id; }, value);
}

ViewExploreSection ViewExploreSection::fromJson(const Platform::Json::Reader& reader)
{
    std::optional<Kind> found;
    // Counts the matches instead of stopping at the first, so that ambiguous objects are refused.
    // An object with "tag" and "tags" counts 2 and throws; one with "tag" and an unrelated member
    // counts 1 and is read as a tag.
    int caseMembers = 0;
    for (const Kind kind : kKindRawValues.allCases()) {
        if (!reader.object().contains(toRaw(kind))) continue;
        ++caseMembers;
        found = kind;
    }
    // Passing this check also guarantees that found holds a value when it is dereferenced below.
    if (caseMembers != 1)
        throw DecodingError(reader.path(), QStringLiteral("Invalid number of keys found, expected one."));
    const QString name = toRaw(*found);
    // The enumerator's value doubles as the variant index. The child path adds the case's name, so
    // a decoding error inside the payload tells which member it came from.
    return {.value = readPayload(static_cast<std::size_t>(*found), reader.object().value(name),
                                 Platform::Json::childPath(reader.path(), name),
                                 std::make_index_sequence<std::variant_size_v<Payload>>())};
}

QJsonObject ViewExploreSection::toJson() const
{
    // The name and the payload both come from value, so they cannot disagree: a Tags row is
    // written as an object whose single member is "tags".
    const QJsonObject payload = std::visit([](const auto& section) { return section.toJson(); }, value);
    return QJsonObject{{toRaw(kind()), payload}};
}

}  // namespace Zarn

/*
 * Decodes the explore page as a list of shelves whose payload type is chosen by a "type" text, and
 * writes it back in the same flat form. The text becomes an enumerator, and the enumerator's
 * number picks the variant alternative that reads the same JSON object. This works only while
 * enumerators and alternatives stand in the same order.
 */
#include "ExploreResponse.h"

namespace ZarnKit {

namespace {
const QString kTypeKey = QStringLiteral("type");

inline constexpr auto kSectionTypeRawValues = Platform::makeRawValueTable<ExploreSection::Type>(
    std::pair{ExploreSection::Type::today, "today"}, std::pair{ExploreSection::Type::collections, "collections"},
    std::pair{ExploreSection::Type::collection, "collection"}, std::pair{ExploreSection::Type::tag, "tag"},
    std::pair{ExploreSection::Type::tags, "tags"});

// The payload of the case at `index`, read from the section's own object.
template <std::size_t Index = 0>
ExploreSection decodePayload(std::size_t index, const Platform::Json::Reader& reader)
{
    using Variant = decltype(ExploreSection::value);
    if constexpr (Index < std::variant_size_v<Variant>) {
        // Index steps up until it meets the runtime index: "collection" has number 2, so 0 and 1
        // are passed over and the third alternative is read.
        if (index == Index) return {.value = Variant(std::in_place_index<Index>,
                                                     std::variant_alternative_t<Index, Variant>::fromJson(reader))};
        return decodePayload<Index + 1>(index, reader);
    } else {
        // Reaching this is undefined behaviour, so callers must pass the number of an existing
        // alternative.
        Q_UNREACHABLE();
    }
}
}  // namespace

QString toRaw(ExploreSection::Type type) { return kSectionTypeRawValues.toRaw(type); }

ExploreTodaySection ExploreTodaySection::fromJson(const Platform::Json::Reader& reader)
{
    return {.data = reader.required<QList<ExploreTodayWallpaper>>(QStringLiteral("data"))};
}

QJsonObject ExploreTodaySection::toJson() const
{
    return Platform::Json::Writer().set(QStringLiteral("data"), data).object();
}

ExploreSection ExploreSection::fromJson(const Platform::Json::Reader& reader)
{
    const QString type = reader.required<QString>(kTypeKey);
    const std::optional<Type> known = kSectionTypeRawValues.fromRaw(type);
    // An unknown type fails the decoding instead of being skipped, which also keeps the index for
    // decodePayload in range.
    if (!known) throw Platform::Json::DecodingError(reader.path(), QStringLiteral("Unknown section type: ") + type);
    return decodePayload(static_cast<std::size_t>(*known), reader);
}

QJsonObject ExploreSection::toJson() const
{
    QJsonObject object = std::visit([](const auto& payload) { return payload.toJson(); }, value);
    // Goes in after the payload's keys, so it would replace a payload key of the same name.
    object.insert(kTypeKey, toRaw(type()));
    return object;
}

ExploreResponse ExploreResponse::fromJson(const Platform::Json::Reader& reader)
{
    return {.id = reader.required<QString>(QStringLiteral("id")),
            .content = reader.required<QList<ExploreSection>>(QStringLiteral("content"))};
}

QJsonObject ExploreResponse::toJson() const
{
    return Platform::Json::Writer().set(QStringLiteral("id"), id).set(QStringLiteral("content"), content).object();
}

}  // namespace ZarnKit

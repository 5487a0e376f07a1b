/*
 * Reads an author record from JSON, writes it back under the same five keys and hashes it over the
 * fields that equality compares.
 */
#include "ZarnAuthor.h"

#include "Platform/HashCombine.h"

namespace ZarnPublicAPI {

std::optional<QUrl> ZarnAuthor::avatarURL() const
{
    if (!avatar || avatar->isEmpty()) return std::nullopt;
    // StrictMode makes an address with a stray space invalid, where the default TolerantMode would
    // quietly correct it.
    const QUrl url(*avatar, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

ZarnAuthor ZarnAuthor::fromJson(const Platform::Json::Reader& reader)
{
    return {
        .id = reader.required<qint64>(QStringLiteral("id")),
        .name = reader.required<QString>(QStringLiteral("name")),
        .avatar = reader.optional<QString>(QStringLiteral("avatar")),
        .website = reader.optional<QString>(QStringLiteral("website")),
        .showName = reader.required<bool>(QStringLiteral("showName")),
    };
}

QJsonObject ZarnAuthor::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("avatar"), avatar)
        .set(QStringLiteral("website"), website)
        .set(QStringLiteral("showName"), showName)
        .object();
}

size_t qHash(const ZarnAuthor& author, size_t seed)
{
    // A field added to the struct joins the defaulted operator== by itself but not this hash;
    // leaving it out here costs only more collisions.
    seed = qHashMulti(seed, author.id, author.name, author.showName);
    seed = Platform::HashCombine::optional(seed, author.avatar);
    return Platform::HashCombine::optional(seed, author.website);
}

}  // namespace ZarnPublicAPI

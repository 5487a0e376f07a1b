/*
 * Reads, writes, prints and hashes the notice carried inside the remote configuration. The JSON
 * names live in one key table, which the decoder, the encoder and the debug text share, so the
 * three cannot drift apart in spelling. Decoding is stricter than for the surrounding
 * configuration, because some fields here are plain values that must be present. Hashing covers
 * the same fields as the defaulted equality, which lets notices serve as keys in Qt's hash
 * containers.
 */
#include "RemoteNotification.h"

#include "ZarnKit/DebugDescription.h"
#include "Platform/HashCombine.h"

namespace ZarnKit {

namespace {
using NotificationKey = RemoteNotification::CodingKeys;

// Serves both directions: codingKey looks a text up here and jsonKey turns a case back into its
// text, so each case of the enum needs its entry.
constexpr auto kNotificationKeys = Platform::makeRawValueTable<NotificationKey>(
    std::pair{NotificationKey::id, "id"}, std::pair{NotificationKey::style, "style"}, std::pair{NotificationKey::url, "url"},
    std::pair{NotificationKey::title, "title"}, std::pair{NotificationKey::subtitle, "subtitle"}, std::pair{NotificationKey::images, "images"},
    std::pair{NotificationKey::homeCount, "homeCount"}, std::pair{NotificationKey::moreCount, "moreCount"},
    std::pair{NotificationKey::backgroundColor, "backgroundColor"});

}  // namespace

std::optional<RemoteNotification::CodingKeys> RemoteNotification::codingKey(QStringView name)
{
    return kNotificationKeys.fromRaw(name);
}

QString RemoteNotification::jsonKey(CodingKeys key) { return kNotificationKeys.toRaw(key); }

RemoteNotification RemoteNotification::fromJson(const Platform::Json::Reader& reader)
{
    // The id, url, title and both counts are required. The zero defaults of homeCount and
    // moreCount serve records built in code and never stand in for a missing key. Fields are read
    // in this order, so if both id and url are missing, the error concerns id.
    RemoteNotification n;
    n.id = reader.required<QString>(jsonKey(NotificationKey::id));
    n.style = reader.optional<QString>(jsonKey(NotificationKey::style));
    n.url = reader.required<QString>(jsonKey(NotificationKey::url));
    n.title = reader.required<QString>(jsonKey(NotificationKey::title));
    n.subtitle = reader.optional<QString>(jsonKey(NotificationKey::subtitle));
    n.images = reader.optional<QList<QString>>(jsonKey(NotificationKey::images));
    n.homeCount = reader.required<qint64>(jsonKey(NotificationKey::homeCount));
    n.moreCount = reader.required<qint64>(jsonKey(NotificationKey::moreCount));
    n.backgroundColor = reader.optional<QString>(jsonKey(NotificationKey::backgroundColor));
    return n;
}

QJsonObject RemoteNotification::toJson() const
{
    return Platform::Json::Writer()
        .set(jsonKey(NotificationKey::id), id)
        .set(jsonKey(NotificationKey::style), style)
        .set(jsonKey(NotificationKey::url), url)
        .set(jsonKey(NotificationKey::title), title)
        .set(jsonKey(NotificationKey::subtitle), subtitle)
        .set(jsonKey(NotificationKey::images), images)
        .set(jsonKey(NotificationKey::homeCount), homeCount)
        .set(jsonKey(NotificationKey::moreCount), moreCount)
        .set(jsonKey(NotificationKey::backgroundColor), backgroundColor)
        .object();
}

QString RemoteNotification::describe() const
{
    using DebugDescription::describe;
    // Here too the using declaration keeps this class's own describe() from hiding the overloads
    // that take a value.
    return DebugDescription::record(QStringLiteral("RemoteNotification"),
                  {{jsonKey(NotificationKey::id), describe(id)},
                   {jsonKey(NotificationKey::style), describe(style)},
                   {jsonKey(NotificationKey::url), describe(url)},
                   {jsonKey(NotificationKey::title), describe(title)},
                   {jsonKey(NotificationKey::subtitle), describe(subtitle)},
                   {jsonKey(NotificationKey::images), describe(images)},
                   {jsonKey(NotificationKey::homeCount), describe(homeCount)},
                   {jsonKey(NotificationKey::moreCount), describe(moreCount)},
                   {jsonKey(NotificationKey::backgroundColor), describe(backgroundColor)}});
}

size_t qHash(const RemoteNotification& n, size_t seed)
{
    using namespace Platform::HashCombine;
    // Each step feeds its result into the next as the seed. Equal notices must hash equally, so
    // mix in nothing that equality ignores; leaving a field out would only cause more collisions.
    seed = value(seed, n.id);
    seed = optional(seed, n.style);
    seed = value(seed, n.url);
    seed = value(seed, n.title);
    seed = optional(seed, n.subtitle);
    seed = optionalList(seed, n.images);
    seed = value(seed, n.homeCount);
    seed = value(seed, n.moreCount);
    return optional(seed, n.backgroundColor);
}

}  // namespace ZarnKit

#include "RemoteNotification.h"

#include "ZarnKit/DebugDescription.h"
#include "Platform/HashCombine.h"

namespace ZarnKit {

namespace {
using Key = RemoteNotification::CodingKeys;

constexpr auto kKeys = Platform::makeRawValueTable<Key>(
    std::pair{Key::id, "id"}, std::pair{Key::style, "style"}, std::pair{Key::url, "url"},
    std::pair{Key::title, "title"}, std::pair{Key::subtitle, "subtitle"}, std::pair{Key::images, "images"},
    std::pair{Key::homeCount, "homeCount"}, std::pair{Key::moreCount, "moreCount"},
    std::pair{Key::backgroundColor, "backgroundColor"});

}  // namespace

std::optional<RemoteNotification::CodingKeys> RemoteNotification::codingKey(QStringView name)
{
    return kKeys.fromRaw(name);
}

QString RemoteNotification::jsonKey(CodingKeys key) { return kKeys.toRaw(key); }

RemoteNotification RemoteNotification::fromJson(const Platform::Json::Reader& reader)
{
    RemoteNotification n;
    n.id = reader.required<QString>(jsonKey(Key::id));
    n.style = reader.optional<QString>(jsonKey(Key::style));
    n.url = reader.required<QString>(jsonKey(Key::url));
    n.title = reader.required<QString>(jsonKey(Key::title));
    n.subtitle = reader.optional<QString>(jsonKey(Key::subtitle));
    n.images = reader.optional<QList<QString>>(jsonKey(Key::images));
    n.homeCount = reader.required<qint64>(jsonKey(Key::homeCount));
    n.moreCount = reader.required<qint64>(jsonKey(Key::moreCount));
    n.backgroundColor = reader.optional<QString>(jsonKey(Key::backgroundColor));
    return n;
}

QJsonObject RemoteNotification::toJson() const
{
    return Platform::Json::Writer()
        .set(jsonKey(Key::id), id)
        .set(jsonKey(Key::style), style)
        .set(jsonKey(Key::url), url)
        .set(jsonKey(Key::title), title)
        .set(jsonKey(Key::subtitle), subtitle)
        .set(jsonKey(Key::images), images)
        .set(jsonKey(Key::homeCount), homeCount)
        .set(jsonKey(Key::moreCount), moreCount)
        .set(jsonKey(Key::backgroundColor), backgroundColor)
        .object();
}

QString RemoteNotification::describe() const
{
    using DebugDescription::describe;
    return DebugDescription::record(QStringLiteral("RemoteNotification"),
                  {{jsonKey(Key::id), describe(id)},
                   {jsonKey(Key::style), describe(style)},
                   {jsonKey(Key::url), describe(url)},
                   {jsonKey(Key::title), describe(title)},
                   {jsonKey(Key::subtitle), describe(subtitle)},
                   {jsonKey(Key::images), describe(images)},
                   {jsonKey(Key::homeCount), describe(homeCount)},
                   {jsonKey(Key::moreCount), describe(moreCount)},
                   {jsonKey(Key::backgroundColor), describe(backgroundColor)}});
}

size_t qHash(const RemoteNotification& n, size_t seed)
{
    using namespace Platform::HashCombine;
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

/*
 * Converts the automation configuration, a list of shortcuts and a list of recommended scenarios,
 * to and from JSON, and hashes its value types. Reading and writing use the same keys, so a key
 * changed on one side has to change on the other. Links are carried as plain text, and a
 * scenario's link becomes a URL only when actionURL() is called.
 */
#include "AutomationConfig.h"

#include "Platform/HashCombine.h"

namespace ZarnKit {

AutomationShortcut AutomationShortcut::fromJson(const Platform::Json::Reader& reader)
{
    // Designated initializers must follow the order in which the members are declared, so
    // reordering the struct means reordering this list too.
    return {.icon = reader.required<QString>(QStringLiteral("icon")),
            .title = reader.required<QString>(QStringLiteral("title")),
            .description = reader.required<QString>(QStringLiteral("description")),
            .color = reader.required<QString>(QStringLiteral("color")),
            .link = reader.required<QString>(QStringLiteral("link"))};
}

QJsonObject AutomationShortcut::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("icon"), icon)
        .set(QStringLiteral("title"), title)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("color"), color)
        .set(QStringLiteral("link"), link)
        .object();
}

// Parsed on demand, so a malformed link does not stop the configuration from being read; it gives
// no URL here, just as an empty one does.
std::optional<QUrl> RecommendationScenario::actionURL() const
{
    if (link.isEmpty()) return std::nullopt;
    // Strict parsing rejects a malformed link instead of repairing it: a raw space in the path
    // makes the URL invalid, where the tolerant default would encode it.
    QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

RecommendationScenario RecommendationScenario::fromJson(const Platform::Json::Reader& reader)
{
    return {.image = reader.required<QString>(QStringLiteral("image")),
            .title = reader.required<QString>(QStringLiteral("title")),
            .link = reader.required<QString>(QStringLiteral("link"))};
}

QJsonObject RecommendationScenario::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("image"), image)
        .set(QStringLiteral("title"), title)
        .set(QStringLiteral("link"), link)
        .object();
}

AutomationConfig AutomationConfig::fromJson(const Platform::Json::Reader& reader)
{
    // Both keys are asked for as required, so an absent list is not taken here for an empty one.
    return {.shortcuts = reader.required<QList<AutomationShortcut>>(QStringLiteral("shortcuts")),
            .recommendations = reader.required<QList<RecommendationScenario>>(QStringLiteral("recommendations"))};
}

QJsonObject AutomationConfig::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("shortcuts"), shortcuts)
        .set(QStringLiteral("recommendations"), recommendations)
        .object();
}

size_t qHash(const AutomationShortcut& shortcut, size_t seed)
{
    using namespace Platform::HashCombine;
    // Each step takes the seed the last one returned, so the result depends on all five fields.
    seed = value(seed, shortcut.icon);
    seed = value(seed, shortcut.title);
    seed = value(seed, shortcut.description);
    seed = value(seed, shortcut.color);
    return value(seed, shortcut.link);
}

size_t qHash(const RecommendationScenario& scenario, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = value(seed, scenario.image);
    seed = value(seed, scenario.title);
    return value(seed, scenario.link);
}

size_t qHash(const AutomationConfig& config, size_t seed)
{
    using namespace Platform::HashCombine;
    // The seed from the shortcuts feeds the recommendations, giving one hash over both lists.
    seed = list(seed, config.shortcuts);
    return list(seed, config.recommendations);
}

}  // namespace ZarnKit

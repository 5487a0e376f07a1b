/*
 * Works out what an onboarding flow offers from optional configured values, filling gaps with
 * defaults at the time of asking. The public constructor normalises the id, whereas fromJson
 * restores the stored fields untouched. Unknown or repeated intents stay in the stored list and
 * are dropped in choices().
 */
#include "OnboardingFlowConfig.h"

#include "ZarnKit/GraphemeText.h"

namespace ZarnKit {

namespace {
// The length of a textual UUID.
constexpr qsizetype kMaximumIdLength = 36;

QString normalisedId(const std::optional<QString>& id)
{
    // Trimming comes first, so an id of nothing but spaces also becomes "default".
    const QString trimmed = id.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("default");
    return prefixCharacters(trimmed, kMaximumIdLength);
}
}  // namespace

OnboardingFlowConfig::OnboardingFlowConfig(const std::optional<QString>& id, std::optional<QList<QString>> intents,
                                           std::optional<QMap<QString, QString>> collections)
    : id(normalisedId(id)), intents(std::move(intents)), collections(std::move(collections))
{
}

const OnboardingFlowConfig& OnboardingFlowConfig::builtIn()
{
    // Built on the first call and shared from then on, so callers may hold the reference.
    static const OnboardingFlowConfig config(QStringLiteral("default"), std::nullopt, std::nullopt);
    return config;
}

QList<OnboardingIntent> OnboardingFlowConfig::choices() const
{
    QList<OnboardingIntent> result;
    for (const QString& raw : intents.value_or(QList<QString>())) {
        const auto intent = fromRaw<OnboardingIntent>(raw);
        // The list live, an unknown name, live, search gives live and then search.
        if (intent && !result.contains(*intent)) result.push_back(*intent);
    }
    return result.isEmpty() ? OnboardingIntents::defaultChoices() : result;
}

std::optional<QString> OnboardingFlowConfig::collectionID(OnboardingIntent intent) const
{
    if (intent == OnboardingIntent::search) return std::nullopt;
    if (collections) {
        // value() gives an empty string for a missing key, so a missing and an empty id both fall
        // through to the default.
        const QString configured = collections->value(toRaw(intent));
        if (!configured.isEmpty()) return configured;
    }
    return defaultCollectionID(intent);
}

OnboardingFlowConfig OnboardingFlowConfig::fromJson(const Platform::Json::Reader& reader)
{
    // Uses the private default constructor, because the public one would rewrite the id.
    OnboardingFlowConfig config;
    config.id = reader.required<QString>(QStringLiteral("id"));
    config.intents = reader.optional<QList<QString>>(QStringLiteral("intents"));
    config.collections = reader.optional<QMap<QString, QString>>(QStringLiteral("collections"));
    return config;
}

QJsonObject OnboardingFlowConfig::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("intents"), intents)
        .set(QStringLiteral("collections"), collections)
        .object();
}

}  // namespace ZarnKit

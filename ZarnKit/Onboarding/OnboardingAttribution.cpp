/*
 * Turns the remote configuration into the inputs of an onboarding assignment, and holds the
 * outcome as a record that can be stored and reported. OnboardingAssignmentConfig::make filters
 * the design weights; OnboardingAttribution can keep that result beside the flow, the design and
 * the first intent. Both convert to and from JSON, while properties() flattens the attribution
 * into strings for events. Fallbacks are applied on reading, so the stored fields stay as they
 * were.
 */
#include "OnboardingAttribution.h"

#include "ZarnKit/API/RemoteConfig.h"
#include "ZarnKit/DateHelpers.h"

#include <cmath>

namespace ZarnKit {

OnboardingAssignmentConfig OnboardingAssignmentConfig::make(const RemoteConfig& config)
{
    QMap<QString, double> weights;
    // An absent map becomes an empty one. The copy gets a name so that both iterators below belong
    // to the same container.
    const QMap<QString, double> configured = config.onboardingDesignWeights.value_or(QMap<QString, double>());
    for (auto it = configured.cbegin(); it != configured.cend(); ++it) {
        // With glass at 2, bento at 0 and an unknown name at 5, glass at 2 is all that remains.
        // Dropped entries leave no trace, so weight maps that differ just in them give equal
        // results.
        if (fromRaw<OnboardingDesign>(it.key()) && std::isfinite(it.value()) && it.value() > 0)
            weights.insert(it.key(), it.value());
    }
    if (weights.isEmpty()) {
        for (OnboardingDesign design : OnboardingDesigns::defaultSplit()) weights.insert(toRaw(design), 1.0);
    }
    return {config.onboardingFlow(), weights};
}

OnboardingAssignmentConfig OnboardingAssignmentConfig::fromJson(const Platform::Json::Reader& reader)
{
    return {reader.required<OnboardingFlowConfig>(QStringLiteral("flow")),
            reader.required<QMap<QString, double>>(QStringLiteral("designWeights"))};
}

QJsonObject OnboardingAssignmentConfig::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("flow"), flow)
        .set(QStringLiteral("designWeights"), designWeights)
        .object();
}

OnboardingAttribution::OnboardingAttribution(QString version, QString cohortID, Platform::Timestamp startedAt,
                                             std::optional<OnboardingFlowConfig> flow,
                                             std::optional<OnboardingDesign> design)
    : version(std::move(version)), cohortID(std::move(cohortID)), startedAt(startedAt), flow(std::move(flow))
{
    // Stored as text, since designID may also hold a name this enumeration lacks.
    if (design) designID = toRaw(*design);
}

void OnboardingAttribution::select(OnboardingIntent intent)
{
    if (!firstIntent) firstIntent = intent;
}

OnboardingDesign OnboardingAttribution::design() const
{
    if (!designID) return OnboardingDesign::original;
    return fromRaw<OnboardingDesign>(*designID).value_or(OnboardingDesign::original);
}

const OnboardingFlowConfig& OnboardingAttribution::flowConfig() const
{
    // Either way the reference is to an existing object: the member, which lives no longer than
    // this attribution, or the shared built-in.
    return flow ? *flow : OnboardingFlowConfig::builtIn();
}

QMap<QString, QString> OnboardingAttribution::properties() const
{
    // The config id and the design go through the fallbacks, so a missing flow reports "default"
    // and an unknown design reports "original".
    QMap<QString, QString> result{
        {QStringLiteral("onboarding_version"), version},
        {QStringLiteral("onboarding_cohort_id"), cohortID},
        {QStringLiteral("onboarding_started_at"), ISO8601DateFormatter::iso8601().string(startedAt)},
        {QStringLiteral("onboarding_config"), flowConfig().id},
        {QStringLiteral("onboarding_design"), toRaw(design())},
    };
    if (firstIntent) result.insert(QStringLiteral("onboarding_first_intent"), toRaw(*firstIntent));
    return result;
}

OnboardingAttribution OnboardingAttribution::fromJson(const Platform::Json::Reader& reader)
{
    OnboardingAttribution attribution(reader.required<QString>(QStringLiteral("version")),
                                      reader.required<QString>(QStringLiteral("cohortID")),
                                      reader.required<Platform::Timestamp>(QStringLiteral("startedAt")),
                                      reader.optional<OnboardingFlowConfig>(QStringLiteral("flow")), std::nullopt);
    attribution.firstIntent = reader.optional<OnboardingIntent>(QStringLiteral("firstIntent"));
    // Set as text, past the constructor, so an unknown design name is kept instead of turning into
    // original.
    attribution.designID = reader.optional<QString>(QStringLiteral("designID"));
    attribution.assignmentConfig = reader.optional<OnboardingAssignmentConfig>(QStringLiteral("assignmentConfig"));
    return attribution;
}

QJsonObject OnboardingAttribution::toJson() const
{
    // These keys must match the ones fromJson reads.
    return Platform::Json::Writer()
        .set(QStringLiteral("version"), version)
        .set(QStringLiteral("cohortID"), cohortID)
        .set(QStringLiteral("startedAt"), startedAt)
        .set(QStringLiteral("firstIntent"), firstIntent)
        .set(QStringLiteral("flow"), flow)
        .set(QStringLiteral("designID"), designID)
        .set(QStringLiteral("assignmentConfig"), assignmentConfig)
        .object();
}

}  // namespace ZarnKit

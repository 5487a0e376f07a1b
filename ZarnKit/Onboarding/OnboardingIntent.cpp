/*
 * Supplies the built-in answers used when a flow configuration offers no usable intents or names
 * no collection for one.
 */
#include "OnboardingIntent.h"

namespace ZarnKit {

namespace {
const QString kFeaturedCollection = QStringLiteral("b4c17fc2-7664-4542-8015-7b1046056d9e");
const QString kLiveCollection = QStringLiteral("c42809cc-d5ea-4d6d-b5a4-6369b19f0212");
}  // namespace

QList<OnboardingIntent> OnboardingIntents::allCases()
{
    const auto cases = kOnboardingIntentRawValues.allCases();
    return QList<OnboardingIntent>(cases.begin(), cases.end());
}

QList<OnboardingIntent> OnboardingIntents::defaultChoices()
{
    // daily is left out, so it is offered just when a configuration lists it.
    return {OnboardingIntent::featured, OnboardingIntent::search, OnboardingIntent::live};
}

std::optional<QString> defaultCollectionID(OnboardingIntent intent)
{
    switch (intent) {
    case OnboardingIntent::featured: return kFeaturedCollection;
    case OnboardingIntent::search: return std::nullopt;
    case OnboardingIntent::live: return kLiveCollection;
    // Shares the featured collection; there is none of its own.
    case OnboardingIntent::daily: return kFeaturedCollection;
    }
    return std::nullopt;
}

}  // namespace ZarnKit

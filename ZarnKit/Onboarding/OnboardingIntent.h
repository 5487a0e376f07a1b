#pragma once

#include "ZarnKit/RawValue.h"

#include "Platform/Json.h"
#include "Platform/RawEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

// What the user wants the application for, asked on the first run.
enum class OnboardingIntent { featured, search, live, daily };

inline constexpr auto kOnboardingIntentRawValues = Platform::makeRawValueTable<OnboardingIntent>(
    std::pair{OnboardingIntent::featured, "featured"}, std::pair{OnboardingIntent::search, "search"},
    std::pair{OnboardingIntent::live, "live"}, std::pair{OnboardingIntent::daily, "daily"});

inline QString toRaw(OnboardingIntent intent) { return kOnboardingIntentRawValues.toRaw(intent); }

template <>
inline std::optional<OnboardingIntent> fromRaw<OnboardingIntent>(QStringView raw)
{
    return kOnboardingIntentRawValues.fromRaw(raw);
}

struct OnboardingIntents {
    OnboardingIntents() = delete;
    static QList<OnboardingIntent> allCases();
    // Offered when a configuration offers none.
    static QList<OnboardingIntent> defaultChoices();
};

// The catalogue collection shown for the intent when the configuration names none.
std::optional<QString> defaultCollectionID(OnboardingIntent intent);

}  // namespace ZarnKit

template <>
struct Platform::Json::Codec<ZarnKit::OnboardingIntent>
    : Platform::Json::RawTextCodec<ZarnKit::OnboardingIntent, ZarnKit::kOnboardingIntentRawValues> {};

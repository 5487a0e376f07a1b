#pragma once

#include "ZarnKit/RawValue.h"

#include "Platform/Json.h"
#include "Platform/RawEnum.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace ZarnKit {

// The onboarding experiment variant.
enum class OnboardingVariant { intentPreview };

inline constexpr auto kOnboardingVariantRawValues =
    Platform::makeRawValueTable<OnboardingVariant>(std::pair{OnboardingVariant::intentPreview, "intent_preview_v3"});

inline QString toRaw(OnboardingVariant variant) { return kOnboardingVariantRawValues.toRaw(variant); }

template <>
inline std::optional<OnboardingVariant> fromRaw<OnboardingVariant>(QStringView raw)
{
    return kOnboardingVariantRawValues.fromRaw(raw);
}

// The visual design of the onboarding screens.
enum class OnboardingDesign { glass, bento, original };

inline constexpr auto kOnboardingDesignRawValues = Platform::makeRawValueTable<OnboardingDesign>(
    std::pair{OnboardingDesign::glass, "glass"}, std::pair{OnboardingDesign::bento, "bento"},
    std::pair{OnboardingDesign::original, "original"});

inline QString toRaw(OnboardingDesign design) { return kOnboardingDesignRawValues.toRaw(design); }

template <>
inline std::optional<OnboardingDesign> fromRaw<OnboardingDesign>(QStringView raw)
{
    return kOnboardingDesignRawValues.fromRaw(raw);
}

// Draws a number uniformly from [0, upperBound).
using OnboardingRandomSource = std::function<double(double upperBound)>;

struct OnboardingDesigns {
    OnboardingDesigns() = delete;

    static QList<OnboardingDesign> allCases();
    // The designs a draw may give, in draw order.
    static QList<OnboardingDesign> assignable();
    // Drawn with equal weight when no usable weight is configured.
    static QList<OnboardingDesign> defaultSplit();

    // A weighted draw over the designs' raw values. Weights that are absent,
    // not finite or not above zero are left out; with none left, the default
    // split. Weights whose sum overflows are scaled down first, which keeps
    // their proportions.
    static OnboardingDesign assign(const std::optional<QMap<QString, double>>& weights);
    static OnboardingDesign assign(const std::optional<QMap<QString, double>>& weights,
                                   const OnboardingRandomSource& random);
};

}  // namespace ZarnKit

template <>
struct Platform::Json::Codec<ZarnKit::OnboardingVariant>
    : Platform::Json::RawTextCodec<ZarnKit::OnboardingVariant, ZarnKit::kOnboardingVariantRawValues> {};

template <>
struct Platform::Json::Codec<ZarnKit::OnboardingDesign>
    : Platform::Json::RawTextCodec<ZarnKit::OnboardingDesign, ZarnKit::kOnboardingDesignRawValues> {};

#pragma once

#include "OnboardingIntent.h"

#include "Platform/Json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace ZarnKit {

// One onboarding flow: which intents to offer and which collection serves each.
struct OnboardingFlowConfig {
    QString id;
    std::optional<QList<QString>> intents;
    std::optional<QMap<QString, QString>> collections;

    // Normalises the id: trimmed, "default" when empty, at most 36 characters.
    OnboardingFlowConfig(const std::optional<QString>& id, std::optional<QList<QString>> intents,
                         std::optional<QMap<QString, QString>> collections);

    // id "default", no intents, no collections.
    static const OnboardingFlowConfig& builtIn();

    // The intents to offer, first occurrence first; the default choices when none is usable.
    QList<OnboardingIntent> choices() const;
    // None for search; otherwise the configured id when not empty, else the intent's default.
    std::optional<QString> collectionID(OnboardingIntent intent) const;

    // Takes the values as they are, without normalising.
    static OnboardingFlowConfig fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const OnboardingFlowConfig&, const OnboardingFlowConfig&) = default;

private:
    OnboardingFlowConfig() = default;
};

}  // namespace ZarnKit

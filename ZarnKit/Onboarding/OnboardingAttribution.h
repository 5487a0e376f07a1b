#pragma once

#include "OnboardingDesign.h"
#include "OnboardingFlowConfig.h"
#include "OnboardingIntent.h"

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QMap>
#include <QString>

#include <optional>

namespace ZarnKit {

struct RemoteConfig;

// What an assignment of flow and design was computed from.
struct OnboardingAssignmentConfig {
    OnboardingFlowConfig flow;
    QMap<QString, double> designWeights;

    // The remote configuration's flow, and its usable design weights (known
    // designs, finite, above zero), or equal glass and bento when none is usable.
    static OnboardingAssignmentConfig make(const RemoteConfig& config);

    static OnboardingAssignmentConfig fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const OnboardingAssignmentConfig&, const OnboardingAssignmentConfig&) = default;
};

// Which onboarding experiment this installation went through; stored once and
// sent with every usage event.
struct OnboardingAttribution {
    static constexpr const char* currentVersion = "intent_preview_v3";

    QString version;
    QString cohortID;
    Platform::Timestamp startedAt;
    std::optional<OnboardingIntent> firstIntent;
    std::optional<OnboardingFlowConfig> flow;
    std::optional<QString> designID;
    std::optional<OnboardingAssignmentConfig> assignmentConfig;

    OnboardingAttribution(QString version, QString cohortID, Platform::Timestamp startedAt,
                          std::optional<OnboardingFlowConfig> flow, std::optional<OnboardingDesign> design);

    // Keeps the first intent once one is set.
    void select(OnboardingIntent intent);

    OnboardingVariant variant() const { return OnboardingVariant::intentPreview; }
    // original when no design or an unknown one is stored.
    OnboardingDesign design() const;
    const OnboardingFlowConfig& flowConfig() const;
    // The properties every usage event carries.
    QMap<QString, QString> properties() const;

    static OnboardingAttribution fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const OnboardingAttribution&, const OnboardingAttribution&) = default;
};

}  // namespace ZarnKit

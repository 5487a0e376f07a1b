#pragma once

#include "RemoteNotification.h"

#include "Platform/Json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace ZarnKit {

struct OnboardingFlowConfig;

// Settings the catalogue server hands the application at run time. Every field
// is optional; a decoded record never borrows a value from `standard`.
struct RemoteConfig {
    enum class CodingKeys {
        reviewBuild,
        todayShortcuts,
        randomShortcuts,
        helperShortcuts,
        progressShortcuts,
        notification,
        showInpiration,
        apiBaseUrl,
        onboardingPreviewShare,
        onboardingConfigID,
        onboardingIntents,
        onboardingCollections,
        onboardingDesignWeights,
    };
    static std::optional<CodingKeys> codingKey(QStringView name);
    static std::optional<CodingKeys> codingKey(int) { return std::nullopt; }
    static QString jsonKey(CodingKeys key);

    std::optional<qint64> reviewBuild;
    std::optional<QString> todayShortcuts;
    std::optional<QString> randomShortcuts;
    std::optional<QString> helperShortcuts;
    std::optional<QString> progressShortcuts;
    std::optional<RemoteNotification> notification;
    std::optional<bool> showInpiration;
    std::optional<QString> apiBaseUrl;
    std::optional<double> onboardingPreviewShare;
    std::optional<QString> onboardingConfigID;
    std::optional<QList<QString>> onboardingIntents;
    std::optional<QMap<QString, QString>> onboardingCollections;
    std::optional<QMap<QString, double>> onboardingDesignWeights;

    // The configuration in force before anything was fetched.
    static const RemoteConfig& standard();

    // The onboarding flow these fields describe, its id normalised.
    OnboardingFlowConfig onboardingFlow() const;

    static RemoteConfig fromJson(const Platform::Json::Reader& reader);
    // Throws Platform::Json::EncodingError for a number JSON cannot hold.
    QJsonObject toJson() const;

    QByteArray toJSONData() const;
    static RemoteConfig fromJSONData(const QByteArray& data);

    // Every field with its value.
    QString describe() const;

    friend bool operator==(const RemoteConfig&, const RemoteConfig&) = default;
};

}  // namespace ZarnKit

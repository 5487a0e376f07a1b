#pragma once

#include "Platform/Json.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnKit {

// A shortcut the server describes. Every key is required and must be a text.
struct AutomationShortcut {
    QString icon;
    QString title;
    QString description;
    QString color;
    QString link;

    static AutomationShortcut fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const AutomationShortcut&, const AutomationShortcut&) = default;
};

// A recommended scenario.
struct RecommendationScenario {
    QString image;
    QString title;
    QString link;

    // `link` as a URL; none when it does not parse.
    std::optional<QUrl> actionURL() const;

    static RecommendationScenario fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const RecommendationScenario&, const RecommendationScenario&) = default;
};

struct AutomationConfig {
    QList<AutomationShortcut> shortcuts;
    QList<RecommendationScenario> recommendations;

    static AutomationConfig fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const AutomationConfig&, const AutomationConfig&) = default;
};

size_t qHash(const AutomationShortcut& shortcut, size_t seed = 0);
size_t qHash(const RecommendationScenario& scenario, size_t seed = 0);
size_t qHash(const AutomationConfig& config, size_t seed = 0);

}  // namespace ZarnKit

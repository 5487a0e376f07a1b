#pragma once

#include "OnboardingAttribution.h"
#include "OnboardingDesign.h"
#include "OnboardingFlowConfig.h"
#include "OnboardingIntent.h"

#include "ZarnKit/API/RemoteConfig.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace ZarnKit {

// The onboarding attribution in the settings store, the design assignment and
// the onboarding events.
class OnboardingAnalytics {
public:
    OnboardingAnalytics() = delete;

    using EventSender = std::function<void(const QString& name, const QMap<QString, QString>& properties)>;

    // None when nothing is stored or the stored value cannot be decoded.
    static std::optional<OnboardingAttribution> attribution();
    static OnboardingVariant variant() { return OnboardingVariant::intentPreview; }
    // glass before any attribution exists.
    static OnboardingDesign design();
    static OnboardingFlowConfig flow();

    // Creates the attribution, or updates its flow and design when the remote
    // configuration's assignment changed. Awaits `config` exactly once, on the
    // main thread. Sends "onboarding_started" for a new attribution.
    static QCoro::Task<> begin(std::function<QCoro::Task<RemoteConfig>()> config);

    // Records the intent as the first one (when none is) and sends the choice.
    static void select(OnboardingIntent intent);

    static void track(const QString& name, std::optional<OnboardingIntent> intent = std::nullopt,
                      std::optional<qint64> wallpaperID = std::nullopt,
                      QMap<QString, QString> properties = {});

    // Where events go; ZarnAnalytics::trackEvent unless replaced. An empty
    // sender restores that.
    static void setEventSender(EventSender sender);

private:
    static void save(const OnboardingAttribution& attribution);
    static void send(const QString& name, const QMap<QString, QString>& properties);
};

}  // namespace ZarnKit

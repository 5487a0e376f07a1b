/*
 * Sets up the shared analytics service from a bundled resource and sends events through it. The
 * service's own configured state links the two steps: until setup has succeeded, trackEvent drops
 * events and does not queue them. In an app extension neither does anything.
 */
#include "ZarnAnalytics.h"

#include "ZarnKit/Onboarding/OnboardingAnalytics.h"

#include "Velmora/AppEnv.h"
#include "Velmora/Logging/Logging.h"

#include "Platform/AnalyticsService.h"
#include "Platform/Bundle.h"

namespace ZarnKit {

void ZarnAnalytics::trackEvent(const QString& name, const std::optional<Properties>& properties)
{
    if (Velmora::AppEnv::isExtension()) return;
    auto& service = Platform::AnalyticsService::shared();
    if (!service.isConfigured()) return;
    Properties parameters;
    // Attribution goes in first because insert replaces the value of a key already there: where
    // both have a key, the event's own property wins.
    if (const auto attribution = OnboardingAnalytics::attribution()) parameters = attribution->properties();
    if (properties) {
        for (auto it = properties->cbegin(); it != properties->cend(); ++it) parameters.insert(it.key(), it.value());
    }
    service.logEvent(name, parameters);
}

void ZarnAnalytics::setup()
{
    if (Velmora::AppEnv::isExtension()) return;
    auto& service = Platform::AnalyticsService::shared();
    if (service.isConfigured()) return;
    const QString resourceName = QString::fromLatin1(Platform::AnalyticsService::kResourceName);
    if (const auto path = Platform::Bundle::main().resourcePath(resourceName)) {
        if (const auto options = Platform::AnalyticsOptions::fromPropertyList(*path)) {
            service.configure(*options);
            return;
        }
    }
    // Reached both when the resource is not found and when its content gives no options; the
    // service then stays unconfigured.
    Velmora::log(Velmora::LogLevel::error, [&] { return QStringLiteral("Missing ") + resourceName + QStringLiteral("; analytics disabled"); },
                 0, QStringLiteral("Analytics"), QStringLiteral("setup()"), 34, QVariant(), false);
}

void ZarnAnalytics::logIntentTimerStart()
{
    if (Velmora::AppEnv::isExtension()) return;
    (void)Platform::AnalyticsService::shared().isConfigured();
}

}  // namespace ZarnKit

/*
 * Opens the settings window for router requests once the status item is shown; a request reaches
 * open() through the router's signal or, if posted earlier, from the request the router keeps.
 */
#include "OpenSettingsOnDemand.h"

#include "ActivationPolicy.h"
#include "ApplicationActivation.h"

#include "ZarnKit/Logging.h"

namespace Zarn {

namespace {
QString routeName(ZarnKit::MacSettingsRoute route)
{
    switch (route) {
    case ZarnKit::MacSettingsRoute::root: return QStringLiteral("root");
    case ZarnKit::MacSettingsRoute::about: return QStringLiteral("about");
    case ZarnKit::MacSettingsRoute::login: return QStringLiteral("login");
    }
    return {};
}
}  // namespace

OpenSettingsOnDemand::OpenSettingsOnDemand(std::function<void()> openWindow, MacSettingsRouter& router, QObject* parent)
    : QObject(parent), openWindow_(std::move(openWindow)), router_(router)
{
}

void OpenSettingsOnDemand::statusItemDidAppear()
{
    // Connecting twice would open the window twice for each request.
    if (observing_) return;
    observing_ = true;
    connect(&router_, &MacSettingsRouter::requestChanged, this, &OpenSettingsOnDemand::open);
    // The router keeps one request: of root and then login posted earlier, only login is opened.
    if (router_.request()) open(*router_.request());
}

void OpenSettingsOnDemand::open(const MacSettingsRouter::Request& request)
{
    ZarnKit::clog(ZarnKit::LogLevel::info,
                  [&] { return QStringLiteral("Opening the settings window for the route ") + routeName(request.route); });
    auto& activation = ApplicationActivation::current();
    if (activation.activationPolicy() != ActivationPolicy::regular)
        activation.setActivationPolicy(ActivationPolicy::regular);
    activation.activate();
    if (openWindow_) openWindow_();
    // Evaluated after the opening, since the policy was forced to regular above.
    updateActivationPolicy();
}

}  // namespace Zarn

#include "moc_OpenSettingsOnDemand.cpp"

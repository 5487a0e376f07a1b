/*
 * Derives the application's policy from the hold count and the open windows, and applies it
 * through the current activation layer. Nothing here watches for changes, so
 * updateActivationPolicy must be called after either one changes.
 */
#include "ActivationPolicy.h"

#include "ApplicationActivation.h"

#include <algorithm>

namespace Zarn {

int foregroundHoldCount = 0;

bool hasVisibleMainWindow()
{
    const auto windows = ApplicationActivation::current().windows();
    return std::any_of(windows.begin(), windows.end(), [](const ApplicationWindow& window) {
        return window.canBecomeMain && window.titled && window.visible;
    });
}

void updateActivationPolicy()
{
    auto& activation = ApplicationActivation::current();
    const ActivationPolicy wanted =
        foregroundHoldCount > 0 || hasVisibleMainWindow() ? ActivationPolicy::regular : ActivationPolicy::accessory;
    // Without this return, each call while already regular would bring the application forward
    // again.
    if (activation.activationPolicy() == wanted) return;
    activation.setActivationPolicy(wanted);
    if (wanted == ActivationPolicy::regular) activation.activate();
}

}  // namespace Zarn

#include "MenuBarUpdateUserDriverDelegate.h"

#include "ActivationPolicy.h"
#include "ApplicationActivation.h"

#include <algorithm>

namespace Zarn {

bool MenuBarUpdateUserDriverDelegate::acquireForegroundHold()
{
    if (holdsForeground_) return false;
    holdsForeground_ = true;
    ++foregroundHoldCount;
    updateActivationPolicy();
    ApplicationActivation::current().activate();
    return true;
}

void MenuBarUpdateUserDriverDelegate::releaseForegroundHold()
{
    if (!holdsForeground_) return;
    holdsForeground_ = false;
    foregroundHoldCount = std::max(0, foregroundHoldCount - 1);
    updateActivationPolicy();
}

void MenuBarUpdateUserDriverDelegate::standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate,
                                                                               const Platform::SoftwareUpdateItem&,
                                                                               const Platform::SoftwareUpdateState& state)
{
    // The flag is false when the application shows the update itself.
    if (!handleShowingUpdate) return;
    // An update nobody asked to see now (shown in place of its reminder)
    // takes no focus from what the user is doing: no hold either, since
    // taking one brings the application forward.
    if (!state.takesFocus) return;
    acquireForegroundHold();
    ApplicationActivation::current().activate();
}

}  // namespace Zarn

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
                                                                               const Platform::SoftwareUpdateState&)
{
    // The flag is false when the application shows the update itself.
    if (!handleShowingUpdate) return;
    acquireForegroundHold();
    ApplicationActivation::current().activate();
}

}  // namespace Zarn

#pragma once

#include "Platform/SoftwareUpdater.h"

namespace Zarn {

// The updater's interface delegate: while an update check or an update
// window is under way it holds one foreground hold, so the application is a
// regular one and its update windows are seen. Main thread.
class MenuBarUpdateUserDriverDelegate final : public Platform::UpdateUserDriverDelegate {
public:
    bool holdsForeground() const { return holdsForeground_; }

    // Takes the hold unless it is held: the count grows by one, the policy is
    // re-evaluated and the application activated. True when this call took it.
    bool acquireForegroundHold();
    // Gives the hold back, if held: the count shrinks by one, never below 0,
    // and the policy is re-evaluated.
    void releaseForegroundHold();

    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const Platform::SoftwareUpdateItem& update,
                                                   const Platform::SoftwareUpdateState& state) override;
    void standardUserDriverWillFinishUpdateSession() override { releaseForegroundHold(); }

private:
    bool holdsForeground_ = false;
};

}  // namespace Zarn

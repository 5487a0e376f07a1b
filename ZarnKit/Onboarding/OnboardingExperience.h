#pragma once

#include "OnboardingIntent.h"

namespace ZarnKit {

// The progress of one onboarding run: the intent's action, then the user's
// confirmation. It only moves forward.
class OnboardingExperience {
public:
    enum class Stage { action, guidance, completed };
    enum class Action { imageSaved, livePhotoSaved, dailyWallpaperLoaded };

    explicit OnboardingExperience(OnboardingIntent intent) : intent_(intent) {}

    // The action that completes a run for the intent.
    static Action completingAction(OnboardingIntent intent);

    OnboardingIntent intent() const { return intent_; }
    Stage stage() const { return stage_; }

    // Moves to guidance when waiting for the action and it is the intent's own.
    bool actionSucceeded(Action action);
    // Moves from guidance to completed.
    bool confirmSetup();

    friend bool operator==(const OnboardingExperience&, const OnboardingExperience&) = default;

private:
    OnboardingIntent intent_;
    Stage stage_ = Stage::action;
};

}  // namespace ZarnKit

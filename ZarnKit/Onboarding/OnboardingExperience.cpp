/*
 * Advances one onboarding run a stage at a time; a report that comes in the wrong stage, or for
 * another intent's action, returns false and changes nothing.
 */
#include "OnboardingExperience.h"

namespace ZarnKit {

OnboardingExperience::Action OnboardingExperience::completingAction(OnboardingIntent intent)
{
    switch (intent) {
    case OnboardingIntent::featured:
    case OnboardingIntent::search: return Action::imageSaved;
    case OnboardingIntent::live: return Action::livePhotoSaved;
    case OnboardingIntent::daily: return Action::dailyWallpaperLoaded;
    }
    // Reached just for a value outside the enumeration.
    return Action::imageSaved;
}

bool OnboardingExperience::actionSucceeded(Action action)
{
    if (stage_ != Stage::action || action != completingAction(intent_)) return false;
    stage_ = Stage::guidance;
    return true;
}

bool OnboardingExperience::confirmSetup()
{
    if (stage_ != Stage::guidance) return false;
    stage_ = Stage::completed;
    return true;
}

}  // namespace ZarnKit

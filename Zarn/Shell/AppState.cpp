/*
 * Keeps the interface's shared state and runs the onboarding cycle on top of the settings store.
 * The constructor reads the stored completion value and goes through the same setter as later
 * callers, so the store, the navigation reset and the release notes follow from one change
 * handler, showOnboardingDidChange. The plain setters compare, store and then notify, so a
 * listener reads the new value.
 */
#include "AppState.h"

#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Releases/PendingReleaseNotes.h"
#include "Zarn/Releases/ReleaseNotes.h"

#include "Velmora/PersistStore.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/Onboarding/OnboardingAnalytics.h"
#include "ZarnKit/SettingsEntries.h"

#include <QDateTime>

namespace Zarn {

using ZarnKit::LogLevel;
using ZarnKit::ZarnUserSettingsEntry;

namespace {

// A stored value as a log line shows it; dates the way the settings file's
// other readers print them, "2026-05-01 08:15:02 +0000".
QString describeStoredValue(const QVariant& value)
{
    // The suffix is fixed, so the time is turned to UTC first: 10:15:02 at two hours ahead prints
    // as 08:15:02 +0000.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    return value.toString();
}

}  // namespace

AppState& AppState::shared()
{
    // Created at the first call and not deleted, so it stays usable while other statics are torn
    // down; the release list is read just that once.
    static auto* state = new AppState(ReleaseNotes::shared().allReleases());
    return *state;
}

AppState::AppState(QList<Platform::SemanticVersion> releases, QObject* parent)
    : QObject(parent), releases_(std::move(releases)), exploreNavigationState_(new NavigationState(this)),
      libraryNavigationState_(new NavigationState(this)), searchNavigationState_(new NavigationState(this)),
      customNavigationState_(new NavigationState(this)), myNavigationState_(new NavigationState(this)),
      onboardingNavigationState_(new NavigationState(this))
{
    ZarnKit::clog(LogLevel::info, QStringLiteral("AppState init"));
    const QVariant completed = Velmora::PersistStore::get(ZarnUserSettingsEntry::zarn3Onboarding);
    // Any valid stored value counts as done, whatever its type.
    if (completed.isValid()) {
        ZarnKit::clog(LogLevel::info,
                      [&] { return QStringLiteral("No need to show onboarding, value: ") + describeStoredValue(completed); });
        // The flag starts out false, so this is no change: the stored date is not rewritten and
        // the notes are not marked shown before the next line loads them.
        setShowOnboarding(false);
        setPendingReleaseNotes(loadPendingReleaseNotes(releases_));
    } else {
        ZarnKit::clog(LogLevel::info, QStringLiteral("Need show onboarding"));
        // A real change from false, so the handler also clears the onboarding navigation and
        // removes the key. The pending release notes stay empty.
        setShowOnboarding(true);
    }
}

void AppState::setSelectedTab(TabItem tab)
{
    if (selectedTab_ == tab) return;
    selectedTab_ = tab;
    emit selectedTabChanged();
}

void AppState::setWallpaperSearchRequest(std::optional<WallpaperSearchRequest> request)
{
    if (wallpaperSearchRequest_ == request) return;
    wallpaperSearchRequest_ = std::move(request);
    emit wallpaperSearchRequestChanged();
}

void AppState::setShowRandomWallpaper(bool show)
{
    if (showRandomWallpaper_ == show) return;
    showRandomWallpaper_ = show;
    emit showRandomWallpaperChanged();
}

void AppState::setOnboardingNavigationState(NavigationState* state)
{
    // A replaced state is not deleted here. Null is accepted, and the onboarding reset then skips
    // it.
    if (onboardingNavigationState_ == state) return;
    onboardingNavigationState_ = state;
    emit onboardingNavigationStateChanged();
}

void AppState::setShowOnboarding(bool show)
{
    const bool previous = showOnboarding_;
    showOnboarding_ = show;
    if (previous != show) emit showOnboardingChanged();
    // Runs after the signal and compares with the value from before it. If a listener of a change
    // to true sets false at once, the inner call completes onboarding, and this outer one finds
    // false equal to false and does nothing.
    showOnboardingDidChange(previous);
}

void AppState::setPendingReleaseNotes(QList<Platform::SemanticVersion> versions)
{
    if (pendingReleaseNotes_ == versions) return;
    pendingReleaseNotes_ = std::move(versions);
    emit pendingReleaseNotesChanged();
}

void AppState::showOnboardingDidChange(bool previous)
{
    if (showOnboarding_ == previous) return;
    if (showOnboarding_) {
        // The pointer is a QPointer and turns null when its object is destroyed, so it is checked
        // before use.
        if (NavigationState* onboarding = onboardingNavigationState_) {
            onboarding->setPath({});
            onboarding->setPresentation(std::nullopt);
        }
        ZarnKit::clog(LogLevel::info, QStringLiteral("Delete onboarding state"));
        Velmora::PersistStore::remove(ZarnUserSettingsEntry::zarn3Onboarding);
        return;
    }
    ZarnKit::OnboardingAnalytics::track(QStringLiteral("onboarding_completed"));
    ZarnKit::clog(LogLevel::info, QStringLiteral("Set onboarding shown"));
    Velmora::PersistStore::set(Velmora::settingsKey(ZarnUserSettingsEntry::zarn3Onboarding),
                               QDateTime::currentDateTimeUtc());
    // Marks every known release as shown in one go, so a new user is not offered notes for
    // versions that came before. The list in pendingReleaseNotes_ is left as it is.
    setReleaseNotesShown(releases_);
}

}  // namespace Zarn

#include "moc_AppState.cpp"

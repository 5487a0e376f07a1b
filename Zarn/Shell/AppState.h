#pragma once

#include "TabItem.h"

#include "Platform/SemanticVersion.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace Zarn {

class NavigationState;

// The application-wide state of the tabbed interface: the selected tab, one
// navigation stack per tab and one for onboarding, a pending search, the
// random-wallpaper flag, whether onboarding must run and the versions whose
// release notes are still to be shown. Creating it decides onboarding (a
// stored completion date in "$zarn_zarn3Onboarding" means done) and, when it
// was done, the pending release notes. Writing `showOnboarding` false ends
// onboarding: the date is stored, "onboarding_completed" sent and the release
// notes marked shown; writing it true makes it due again. Setters notify only
// on a real change. Main thread.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(Zarn::TabItem selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(bool showRandomWallpaper READ showRandomWallpaper WRITE setShowRandomWallpaper
                   NOTIFY showRandomWallpaperChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)
public:
    // A search to run; a new id makes a repeated query a new request.
    struct WallpaperSearchRequest {
        QUuid id;
        QString query;
        friend bool operator==(const WallpaperSearchRequest&, const WallpaperSearchRequest&) = default;
    };

    static AppState& shared();

    // `releases`: every released version, for the pending notes and for
    // marking them shown.
    explicit AppState(QList<Platform::SemanticVersion> releases, QObject* parent = nullptr);

    TabItem selectedTab() const { return selectedTab_; }
    void setSelectedTab(TabItem tab);
    const std::optional<WallpaperSearchRequest>& wallpaperSearchRequest() const { return wallpaperSearchRequest_; }
    void setWallpaperSearchRequest(std::optional<WallpaperSearchRequest> request);
    bool showRandomWallpaper() const { return showRandomWallpaper_; }
    void setShowRandomWallpaper(bool show);

    NavigationState* exploreNavigationState() const { return exploreNavigationState_; }
    NavigationState* libraryNavigationState() const { return libraryNavigationState_; }
    NavigationState* searchNavigationState() const { return searchNavigationState_; }
    NavigationState* customNavigationState() const { return customNavigationState_; }
    NavigationState* myNavigationState() const { return myNavigationState_; }
    NavigationState* onboardingNavigationState() const { return onboardingNavigationState_; }
    // The same object again notifies nobody. Ownership stays with the caller.
    void setOnboardingNavigationState(NavigationState* state);

    bool showOnboarding() const { return showOnboarding_; }
    // Stores the value (notifying on a change), then reacts to the change
    // from the previous value.
    void setShowOnboarding(bool show);

    const QList<Platform::SemanticVersion>& pendingReleaseNotes() const { return pendingReleaseNotes_; }
    void setPendingReleaseNotes(QList<Platform::SemanticVersion> versions);

signals:
    void selectedTabChanged();
    void wallpaperSearchRequestChanged();
    void showRandomWallpaperChanged();
    void onboardingNavigationStateChanged();
    void showOnboardingChanged();
    void pendingReleaseNotesChanged();

private:
    void showOnboardingDidChange(bool previous);

    QList<Platform::SemanticVersion> releases_;
    TabItem selectedTab_ = TabItem::explore;
    std::optional<WallpaperSearchRequest> wallpaperSearchRequest_;
    bool showRandomWallpaper_ = false;
    NavigationState* exploreNavigationState_;
    NavigationState* libraryNavigationState_;
    NavigationState* searchNavigationState_;
    NavigationState* customNavigationState_;
    NavigationState* myNavigationState_;
    QPointer<NavigationState> onboardingNavigationState_;
    bool showOnboarding_ = false;
    QList<Platform::SemanticVersion> pendingReleaseNotes_;
};

}  // namespace Zarn

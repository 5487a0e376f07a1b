/*
 * Merges the window's activation and the tray menu's opening into one phase. follow() keeps a flag
 * for each source; activated() forces a fresh entry into the active phase, while deactivated()
 * leaves it only once both flags are clear. Both end in handleScenePhase(), which logs, runs the
 * active-phase steps and emits phaseChanged last.
 */
#include "ScenePhase.h"

#include "Zarn/Settings/SettingsWindow.h"

#include "ZarnKit/AppManager.h"
#include "ZarnKit/Auth/AccountSession.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/Storage/Sync/FavoriteSyncActor.h"

#include "Platform/ApplicationNotifications.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"

#include <QCoroTask>
#include <QMenu>

namespace Zarn {

namespace {

// The two steps have separate try blocks, so a throw from the scheduling does not skip the profile
// refresh.
QCoro::Task<> scheduleSyncThenRefreshProfile()
{
    // Neither step reports a failure here; each handles its own.
    try {
        ZarnKit::FavoriteSyncActor::shared().scheduleSync();
    } catch (const std::exception&) {
    }
    try {
        if (auto session = ZarnKit::AccountSession::current()) co_await session->refreshProfileSilently();
    } catch (const std::exception&) {
    }
}

}  // namespace

ScenePhase::ScenePhase(std::function<void()> activePhaseWork, QObject* parent)
    : QObject(parent), activePhaseWork_(std::move(activePhaseWork))
{
}

void ScenePhase::follow(SettingsWindow& window, QMenu& menu)
{
    connect(&window, &SettingsWindow::activated, this, [this] {
        windowActive_ = true;
        activated();
    });
    connect(&window, &SettingsWindow::deactivated, this, [this] {
        windowActive_ = false;
        deactivated();
    });
    connect(&menu, &QMenu::aboutToShow, this, [this] {
        menuOpen_ = true;
        activated();
    });
    connect(&menu, &QMenu::aboutToHide, this, [this] {
        menuOpen_ = false;
        deactivated();
    });
}

void ScenePhase::activated()
{
    // Without this reset the equality check in handleScenePhase() would drop an activation that
    // arrives while already active, such as the menu opening over the active window. The reset
    // itself emits no phaseChanged.
    phase_ = Phase::inactive;
    handleScenePhase(Phase::active);
}

void ScenePhase::deactivated()
{
    // If the menu closes while the window is still active, windowActive_ is true and the phase
    // stays active.
    if (!windowActive_ && !menuOpen_) handleScenePhase(Phase::inactive);
}

void ScenePhase::handleScenePhase(Phase phase)
{
    if (phase == phase_) return;
    // Stored before the work and the signal, so whatever they call already reads the new phase().
    phase_ = phase;
    switch (phase) {
    case Phase::active:
        ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("Scene is active"));
        Platform::NotificationCenter::defaultCenter().post(Platform::ApplicationNotifications::didBecomeActive());
        if (activePhaseWork_) activePhaseWork_();
        break;
    case Phase::inactive:
        ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("Scene is inactive"));
        break;
    case Phase::background:
        ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("Scene is in the background"));
        break;
    }
    emit phaseChanged(phase);
}

void ScenePhase::handleActivePhase()
{
    ZarnKit::AppManager::shared().fetchConfig();
    scheduleSyncThenRefreshProfile();
}

}  // namespace Zarn

#include "moc_ScenePhase.cpp"

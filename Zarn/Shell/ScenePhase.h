#pragma once

#include <QObject>

#include <functional>

class QMenu;

namespace Zarn {

class SettingsWindow;

// The application's scene phase on Linux: active while the settings window
// is the active window or the tray menu is open, inactive otherwise. Every
// activation (the window activated, the menu opened) enters the active phase
// anew, even when the other one kept it active: it is logged, posts the
// application's did-become-active notification and starts the active-phase
// work (the configuration refetch, the favourites scheduling, the silent
// profile refresh), without waiting for any of it.
class ScenePhase : public QObject {
    Q_OBJECT
public:
    enum class Phase { inactive, active, background };
    Q_ENUM(Phase)

    // `activePhaseWork` runs on each entry to the active phase.
    explicit ScenePhase(std::function<void()> activePhaseWork = &ScenePhase::handleActivePhase, QObject* parent = nullptr);

    Phase phase() const { return phase_; }
    // Follows the window's activation and the menu's opening and closing.
    void follow(SettingsWindow& window, QMenu& menu);

    void handleScenePhase(Phase phase);
    static void handleActivePhase();

signals:
    void phaseChanged(Zarn::ScenePhase::Phase phase);

private:
    void activated();
    void deactivated();

    std::function<void()> activePhaseWork_;
    Phase phase_ = Phase::inactive;
    bool windowActive_ = false;
    bool menuOpen_ = false;
};

}  // namespace Zarn

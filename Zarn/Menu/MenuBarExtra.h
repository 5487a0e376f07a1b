#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace Zarn {

class AppUpdateService;
class MacMenuBarModel;
class ZarnMenu;

// The tray icon: shows the activity's image, tells in its tool tip whether a
// wallpaper is being set, and opens the menu (its context menu; a left click
// pops up the same menu on hosts that send one). Each opening is counted
// once as the menu opening, whether the host announces it, the click does,
// or both.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    // The model and the update service must outlive the icon.
    MenuBarExtra(MacMenuBarModel& model, AppUpdateService& updates, std::function<void()> openSettings,
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    QSystemTrayIcon& trayIcon() { return tray_; }
    ZarnMenu& menu() { return *menu_; }

    // "Setting Wallpaper..." while a change runs, else "Zarn".
    QString accessibilityText() const;

    void show() { tray_.show(); }

private:
    void updateIcon();
    void updateToolTip();

    MacMenuBarModel& model_;
    std::unique_ptr<ZarnMenu> menu_;
    QSystemTrayIcon tray_;
    bool openingCounted_ = false;
};

}  // namespace Zarn

/*
 * Binds a tray icon and its menu to the model: model signals refresh the image and tool tip, and
 * both ways of opening the menu report back through one shared flag.
 */
#include "MenuBarExtra.h"

#include "MacMenuBarModel.h"
#include "WallpaperActivity.h"
#include "ZarnMenu.h"

#include <QCursor>

namespace Zarn {

MenuBarExtra::MenuBarExtra(MacMenuBarModel& model, AppUpdateService& updates, std::function<void()> openSettings,
                           QObject* parent)
    : QObject(parent),
      model_(model),
      // Its rows wait for the event loop: the icon goes up first.
      menu_(std::make_unique<ZarnMenu>(model, updates, std::move(openSettings), nullptr, ZarnMenu::FirstRows::later))
{
    // The icon does not own the menu; `menu_`, declared before `tray_`, is destroyed after it.
    tray_.setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (!openingCounted_) model_.handleMenuDidBeginTracking();
        openingCounted_ = false;
    });
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger || menu_->isVisible()) return;
        // The click opens the menu; the aboutToShow that follows is the same opening.
        model_.handleMenuDidBeginTracking();
        openingCounted_ = true;
        menu_->popup(QCursor::pos());
        // popup() emits aboutToShow before it returns, which already clears the flag; this covers
        // a popup that emitted nothing, so the next opening still counts.
        openingCounted_ = false;
    });
    connect(&model_.activity(), &WallpaperActivity::imageChanged, this, &MenuBarExtra::updateIcon);
    connect(&model_, &MacMenuBarModel::isApplyingChanged, this, &MenuBarExtra::updateToolTip);
    // The signals tell only of later changes.
    updateIcon();
    updateToolTip();
}

// Defined here, where ZarnMenu is complete, as the unique_ptr needs to delete it.
MenuBarExtra::~MenuBarExtra() = default;

QString MenuBarExtra::accessibilityText() const
{
    return model_.isApplying() ? ZarnMenu::tr("Setting Wallpaper...") : QStringLiteral("Zarn");
}

void MenuBarExtra::updateIcon() { tray_.setIcon(model_.activity().image()); }

void MenuBarExtra::updateToolTip() { tray_.setToolTip(accessibilityText()); }

}  // namespace Zarn

#include "moc_MenuBarExtra.cpp"

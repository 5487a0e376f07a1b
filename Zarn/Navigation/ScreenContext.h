#pragma once

#include "OpenWallpaperOptions.h"

#include "Platform/LinkOpener.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Zarn {

class NavigationState;

// What a screen is given where it is shown: the navigation state it routes
// with, the actions it may start and a dismiss bound to its own place.
// Default-constructed it is the context of a screen outside every stack:
// its two actions then only log a warning.
struct ScreenContext {
    ScreenContext();

    QPointer<NavigationState> navigationState;
    // Opens a wallpaper's detail page; a stack pushes it onto its own state.
    std::function<void(qint64 wallpaperId, const OpenWallpaperOptions& options)> openWallpaper;
    // Sets a random wallpaper; the settings window provides it.
    std::function<void()> openRandomWallpaper;
    // Removes this screen from where it is shown; does nothing for a root.
    std::function<void()> dismiss;
    // Starts a new zarn and quits this one (ApplicationRelauncher); false,
    // with the reason, when this one keeps running. The settings window
    // provides it; elsewhere it fails.
    std::function<bool(QString& error)> relaunch;
    std::shared_ptr<Platform::LinkOpener> linkOpener;
};

}  // namespace Zarn

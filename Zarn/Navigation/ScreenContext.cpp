/*
 * Gives each callable a default that can be invoked, so a screen may call any of them unchecked;
 * an empty std::function would throw std::bad_function_call.
 */
#include "ScreenContext.h"

#include "NavigationState.h"

#include "ZarnKit/Logging.h"

namespace Zarn {

ScreenContext::ScreenContext()
    : navigationState(&NavigationState::environmentDefault()),
      openWallpaper([](qint64, const OpenWallpaperOptions&) {
          ZarnKit::clog(ZarnKit::LogLevel::warn, QStringLiteral("OpenWallpaper called without openWallpaperDetail() modifier"));
      }),
      openRandomWallpaper([] {
          ZarnKit::clog(ZarnKit::LogLevel::warn,
               QStringLiteral("OpenRandomWallpaper called without withRandomWallpaperAction() modifier"));
      }),
      dismiss([] {}),
      relaunch([](QString& error) {
          // The reason is written before the false return, so a caller that shows it has a text
          // even here.
          error = QStringLiteral("no relaunch where this screen is shown");
          return false;
      }),
      linkOpener(Platform::LinkOpener::system())
{
}

}  // namespace Zarn

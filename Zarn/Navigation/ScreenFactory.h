#pragma once

#include "NavigationDestination.h"
#include "ScreenContext.h"

class QDialog;
class QWidget;

namespace Zarn {

// Builds the screens that navigation routes and the settings window show,
// each one new with fresh state. The one place where these screens are made.
class ScreenFactory {
public:
    ScreenFactory() = delete;

    static QWidget* favoritesView(const ScreenContext& context, QWidget* parent);
    // Over the shared tray model.
    static QWidget* randomHistoryView(const ScreenContext& context, QWidget* parent);
    // The settings window's automatic-change pane, over the shared tray model.
    // The `automation` route itself shows an empty page.
    static QWidget* automationSettingsView(const ScreenContext& context, QWidget* parent);
    static QWidget* accountView(const ScreenContext& context, QWidget* parent);
    // Over the shared update service.
    static QWidget* aboutView(const ScreenContext& context, QWidget* parent);
    // The settings window's Appearance pane (no route shows it), over the
    // shared language preference.
    static QWidget* appearanceSettingsView(const ScreenContext& context, QWidget* parent);
    static QWidget* diagnosticsView(const ScreenContext& context, QWidget* parent);
    // Over every released version, read once per process.
    static QWidget* releaseNotesView(const ScreenContext& context, QWidget* parent);
    static QWidget* todayWallpapersView(const ScreenContext& context, QWidget* parent);
    static QWidget* wallpaperDetailView(const NavigationDestination::WallpaperDetail& route,
                                        const ScreenContext& context, QWidget* parent);
    static QWidget* tagDetailView(const NavigationDestination::TagDetail& route, const ScreenContext& context,
                                  QWidget* parent);
    static QWidget* collectionsView(const ScreenContext& context, QWidget* parent);
    static QWidget* collectionDetailView(const NavigationDestination::CollectionDetail& route,
                                         const ScreenContext& context, QWidget* parent);

    // The sign-in sheet over `window`, with the default options; the caller
    // presents it.
    static QDialog* loginSheet(const ScreenContext& context, QWidget* window);
};

}  // namespace Zarn

/*
 * Turns a route or a settings pane into a new widget, handing on the context, the parent and
 * whichever shared service the screen works over. Nothing is cached here: two calls give two
 * widgets, though those built over a shared() object look at the same one. A non-null parent owns
 * the widget through Qt; with a null parent the caller does. Where the context parameter has no
 * name, the screen receives nothing from it, neither navigation nor dismiss.
 */
#include "ScreenFactory.h"

#include "Zarn/Login/LoginModalView.h"
#include "Zarn/Account/AccountView.h"
#include "Zarn/Mac/WallpaperDetailView.h"
#include "Zarn/Library/CollectionDetailView.h"
#include "Zarn/Library/TagDetailView.h"
#include "Zarn/Explore/TodayWallpapersView.h"
#include "Zarn/Library/CollectionsView.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Releases/ReleaseNotesView.h"
#include "Zarn/Settings/AboutView.h"
#include "Zarn/Settings/AppearanceSettingsView.h"
#include "Zarn/Settings/DiagnosticsView.h"
#include "Zarn/Settings/FavoritesView.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Mac/MacLanguagePreference.h"
#include "Zarn/Settings/MacRandomHistoryView.h"
#include "Zarn/Settings/WallpaperAutomationSettingsView.h"

#include <QWidget>

namespace Zarn {

QWidget* ScreenFactory::favoritesView(const ScreenContext& context, QWidget* parent)
{
    return new FavoritesView(context, FavoritesState::production(), parent);
}

QWidget* ScreenFactory::randomHistoryView(const ScreenContext&, QWidget* parent)
{
    return new MacRandomHistoryView(MacMenuBarModel::shared(), parent);
}

QWidget* ScreenFactory::automationSettingsView(const ScreenContext&, QWidget* parent)
{
    return new WallpaperAutomationSettingsView(MacMenuBarModel::shared(), parent);
}

QWidget* ScreenFactory::accountView(const ScreenContext& context, QWidget* parent)
{
    return new AccountView(context, parent);
}

QWidget* ScreenFactory::aboutView(const ScreenContext& context, QWidget* parent)
{
    return new AboutView(context, AppUpdateService::shared(), parent);
}

QWidget* ScreenFactory::appearanceSettingsView(const ScreenContext& context, QWidget* parent)
{
    return new AppearanceSettingsView(context, ZarnKit::MacLanguagePreference::shared(), parent);
}

QWidget* ScreenFactory::diagnosticsView(const ScreenContext&, QWidget* parent)
{
    return new DiagnosticsView(parent);
}

QWidget* ScreenFactory::releaseNotesView(const ScreenContext& context, QWidget* parent)
{
    // The view takes the list by value and falls back to ReleaseNotes::shared() as its source, so
    // the versions and their texts come from the same object. A different list here would need the
    // matching source passed as well.
    return new ReleaseNotesView(ReleaseNotes::shared().allReleases(), context, parent);
}

QWidget* ScreenFactory::todayWallpapersView(const ScreenContext& context, QWidget* parent)
{
    return new TodayWallpapersView(context, parent);
}

QWidget* ScreenFactory::wallpaperDetailView(const NavigationDestination::WallpaperDetail& route, const ScreenContext&,
                                            QWidget* parent)
{
    // Id and options come from the route alone, so the same route reopens the same page whatever
    // the context holds.
    return new WallpaperDetailView(route.wallpaperId, route.options, WallpaperDetailView::Services::production(), parent);
}

QWidget* ScreenFactory::tagDetailView(const NavigationDestination::TagDetail& route, const ScreenContext& context,
                                      QWidget* parent)
{
    // The state is built anew from the route, while `from` goes to the view. For a collection
    // below, `from` goes into the state instead, so the two calls are not interchangeable
    // patterns.
    return new TagDetailView(route.from, new TagDetailState(route.tagId, route.featuredCount, route.name), context, parent);
}

QWidget* ScreenFactory::collectionsView(const ScreenContext& context, QWidget* parent)
{
    return new CollectionsView(context, parent);
}

QWidget* ScreenFactory::collectionDetailView(const NavigationDestination::CollectionDetail& route,
                                             const ScreenContext& context, QWidget* parent)
{
    return new CollectionDetailView(new CollectionDetailState(route.collectionId, route.from), context, parent);
}

QDialog* ScreenFactory::loginSheet(const ScreenContext& context, QWidget* window)
{
    // Of the context the sheet gets only the link opener. It has no dismiss from here, so closing
    // it is a matter between the sheet and whoever presents it.
    return makeLoginSheet(window, LoginModalModel::Options(),
                          LoginModalModel::SignInSteps::of(ZarnKit::AuthManager::shared()), context.linkOpener);
}

}  // namespace Zarn

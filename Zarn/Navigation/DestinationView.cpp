/*
 * Turns a route into a newly built widget. Kinds with a screen go to their ScreenFactory function
 * along with the context and parent, a web route becomes a SafariView on its URL, and the
 * remaining kinds share one kind of empty page.
 */
#include "DestinationView.h"

#include "SafariView.h"
#include "ScreenFactory.h"

#include <QWidget>

namespace Zarn {

namespace {
QWidget* emptyPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("emptyPage"));
    return page;
}
}  // namespace

QWidget* destinationView(const NavigationDestination& destination, const ScreenContext& context, QWidget* parent)
{
    using Kind = NavigationDestination::Kind;
    // There is no default case, so a compiler can warn when a new Kind is not handled here.
    switch (destination.kind()) {
    case Kind::automation:
    case Kind::downloadOptions:
    case Kind::widgetSettings:
    case Kind::widgets:
    case Kind::progressWallpaper:
    case Kind::none:
        return emptyPage(parent);
    case Kind::favorites:
        return ScreenFactory::favoritesView(context, parent);
    case Kind::randomHistory:
        return ScreenFactory::randomHistoryView(context, parent);
    case Kind::account:
        return ScreenFactory::accountView(context, parent);
    case Kind::about:
        return ScreenFactory::aboutView(context, parent);
    case Kind::diagnostics:
        return ScreenFactory::diagnosticsView(context, parent);
    case Kind::releaseNotes:
        return ScreenFactory::releaseNotesView(context, parent);
    case Kind::todayWallpapers:
        return ScreenFactory::todayWallpapersView(context, parent);
    case Kind::wallpaperDetail:
        // The payload can be dereferenced unchecked: the constructor taking a kind is private, and
        // the factory for this kind stores its payload with it. The same holds for the other
        // payload cases below.
        return ScreenFactory::wallpaperDetailView(*destination.wallpaperDetailPayload(), context, parent);
    case Kind::tagDetail:
        return ScreenFactory::tagDetailView(*destination.tagDetailPayload(), context, parent);
    case Kind::collections:
        return ScreenFactory::collectionsView(context, parent);
    case Kind::collectionDetail:
        return ScreenFactory::collectionDetailView(*destination.collectionDetailPayload(), context, parent);
    case Kind::webView:
        return new SafariView(destination.webViewPayload()->url, context.linkOpener, parent);
    }
    // Reached only by a value outside the enum; callers use the result at once, so they still get
    // a widget.
    return emptyPage(parent);
}

}  // namespace Zarn

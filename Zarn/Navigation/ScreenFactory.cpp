#include "ScreenFactory.h"

#include "Zarn/Explore/TodayWallpapersView.h"
#include "Zarn/Library/CollectionsView.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Releases/ReleaseNotesView.h"
#include "Zarn/Settings/AboutView.h"
#include "Zarn/Settings/AppearanceSettingsView.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "ZarnKit/Mac/MacLanguagePreference.h"
#include "Zarn/Settings/MacRandomHistoryView.h"
#include "Zarn/Settings/WallpaperAutomationSettingsView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace Zarn {

// Screens not yet in the program show placeholderScreen() naming them; each
// function below is replaced by the real screen when it lands.

QWidget* ScreenFactory::favoritesView(const ScreenContext&, QWidget* parent)
{
    return placeholderScreen(QStringLiteral("Favorites"), parent);
}

QWidget* ScreenFactory::randomHistoryView(const ScreenContext&, QWidget* parent)
{
    return new MacRandomHistoryView(MacMenuBarModel::shared(), parent);
}

QWidget* ScreenFactory::automationSettingsView(const ScreenContext&, QWidget* parent)
{
    return new WallpaperAutomationSettingsView(MacMenuBarModel::shared(), parent);
}

QWidget* ScreenFactory::accountView(const ScreenContext&, QWidget* parent)
{
    return placeholderScreen(QStringLiteral("Account"), parent);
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
    return placeholderScreen(QStringLiteral("Diagnostics"), parent);
}

QWidget* ScreenFactory::releaseNotesView(const ScreenContext& context, QWidget* parent)
{
    return new ReleaseNotesView(ReleaseNotes::shared().allReleases(), context, parent);
}

QWidget* ScreenFactory::todayWallpapersView(const ScreenContext& context, QWidget* parent)
{
    return new TodayWallpapersView(context, parent);
}

QWidget* ScreenFactory::wallpaperDetailView(const NavigationDestination::WallpaperDetail& route, const ScreenContext&,
                                            QWidget* parent)
{
    return placeholderScreen(QStringLiteral("Wallpaper %1").arg(route.wallpaperId), parent);
}

QWidget* ScreenFactory::tagDetailView(const NavigationDestination::TagDetail& route, const ScreenContext&,
                                      QWidget* parent)
{
    return placeholderScreen(QStringLiteral("Tag %1").arg(route.name), parent);
}

QWidget* ScreenFactory::collectionsView(const ScreenContext& context, QWidget* parent)
{
    return new CollectionsView(context, parent);
}

QWidget* ScreenFactory::collectionDetailView(const NavigationDestination::CollectionDetail& route,
                                             const ScreenContext&, QWidget* parent)
{
    return placeholderScreen(QStringLiteral("Collection %1").arg(route.collectionId), parent);
}

QWidget* ScreenFactory::placeholderScreen(const QString& screenName, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("placeholderScreen"));
    auto* label = new QLabel(screenName, page);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(label);
    return page;
}

}  // namespace Zarn

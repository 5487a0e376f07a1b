// Shows the collections page and the daily wallpapers page, each at the root
// of a navigation stack, against an in-process catalogue server with the
// browse catalogue, and saves them as "<name>.png" in the folder given once
// every thumbnail in view has loaded (or failed), for looking at them:
// the collections at the top and scrolled to "Load More", the daily issues.
//
//   zarn-browse-lists-probe FOLDER
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Library/CollectionsView.h"
#include "Zarn/Explore/TodayWallpapersView.h"
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/ScreenFactory.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Every remote thumbnail shown has its picture (a failed one holds the wait to its end).
bool thumbnailsSettled(const QWidget& window)
{
    const auto views = window.findChildren<Zarn::WallpaperImageView*>();
    return std::none_of(views.begin(), views.end(), [](const Zarn::WallpaperImageView* view) {
        return view->isVisible() && view->layer() == Zarn::WallpaperImageView::Layer::remote && view->image().isNull();
    });
}

bool save(QWidget& window, const QString& folder, const QString& name, const std::function<bool()>& ready)
{
    // A picture is saved even when some thumbnails never settle: it shows which.
    if (!QTest::qWaitFor([&] { return ready() && thumbnailsSettled(window); }, 20000))
        qWarning("%s: not every thumbnail settled within 20 s", qPrintable(name));
    QTest::qWait(300);  // let the last pictures paint
    return window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        qCritical("usage: zarn-browse-lists-probe FOLDER");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    ZarnTest::TestEnvironment environment;
    ZarnTest::CatalogueFixture catalogue(ZarnTesting::Catalogue::browsePath());

    Zarn::NavigationState collectionsState;
    Zarn::CustomNavigationStack collections(collectionsState, &Zarn::ScreenFactory::collectionsView);
    collections.resize(1000, 760);
    collections.show();
    if (!QTest::qWaitForWindowExposed(&collections)) return 1;
    auto* collectionsPage = collections.findChild<Zarn::CollectionsView*>();
    if (!collectionsPage) return 1;
    const auto collectionsLoaded = [&] { return collectionsPage->model().collections().size() == 50; };
    bool saved = save(collections, folder, QStringLiteral("collections"), collectionsLoaded);
    QScrollBar* bar = collectionsPage->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    saved = save(collections, folder, QStringLiteral("collections-end"), collectionsLoaded) && saved;

    Zarn::NavigationState todayState;
    Zarn::CustomNavigationStack today(todayState, &Zarn::ScreenFactory::todayWallpapersView);
    today.resize(1000, 760);
    today.show();
    if (!QTest::qWaitForWindowExposed(&today)) return 1;
    auto* todayPage = today.findChild<Zarn::TodayWallpapersView*>();
    if (!todayPage) return 1;
    saved = save(today, folder, QStringLiteral("today"), [&] { return todayPage->model().hasLoaded(); }) && saved;
    return saved ? 0 : 1;
}

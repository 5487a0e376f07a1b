// Shows the favourites, diagnostics and window-shade panes in the settings
// window on the current display and saves pictures of them in the folder
// given, for looking at them: 40 favourites with thumbnails from an
// in-process catalogue server, at the top, wheeled to the middle and to the
// end, and empty; diagnostics at rest; the window shade lowered, half raised
// and raised; and the whole window signed in with a long address, its
// sidebar beside the favourites. Runs in a throw-away home.
//
//   zarn-panes-probe FOLDER
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Settings/AirplaneWindow.h"
#include "Zarn/Settings/DiagnosticsView.h"
#include "Zarn/Settings/FavoritesView.h"
#include "Zarn/Settings/SettingsView.h"
#include "Zarn/Settings/SettingsWindow.h"
#include "Zarn/Settings/WindowShade.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Shell/MacSettingsRouter.h"

#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Favorites/ModelContainer.h"
#include "ZarnUI/AutoGridView.h"

#include "Platform/Await.h"
#include "Platform/Keychain.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

namespace {

// Takes one settings window through a fixed series of panes and saves a picture of each state. The
// setup comes first: a temporary environment, a keychain in memory, a local catalogue server and a
// store with 40 favourites. Each pane then replaces the window's content, is waited for until it
// reaches its state and is grabbed after a short pause. Two flags, for pictures saved and states
// reached, gather the results, so a failed step does not stop later ones. The output folder must
// already exist, since nothing here creates it.
bool save(QWidget& window, const QString& folder, const QString& name)
{
    QTest::qWait(300);  // let the pane lay itself out and paint
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "failed", qPrintable(path));
    return saved;
}

// Every thumbnail the view shows has loaded (or failed).
bool thumbnailsSettled(QWidget* view)
{
    // The event loop runs between polls, so downloads can proceed for up to 20 s. Children are
    // looked up afresh each time, which takes in cells created meanwhile; a view without remote
    // images passes at once.
    return QTest::qWaitFor([view] {
        for (auto* image : view->findChildren<Zarn::WallpaperImageView*>())
            if (image->layer() == Zarn::WallpaperImageView::Layer::remote && image->image().isNull()) return false;
        return true;
    }, 20000);
}

// Turns the mouse wheel over `area` until its scroll bar reaches `value`
// (bounded); whether it did.
bool wheelTo(QScrollArea* area, int value)
{
    QWidget* viewport = area->viewport();
    QScrollBar* bar = area->verticalScrollBar();
    // At most 200 notches, so a pane that does not scroll ends the loop instead of hanging it. A
    // target of 0 needs no notch.
    for (int step = 0; step < 200 && bar->value() < value; ++step) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // An angle of -120 is one notch towards the user, which scrolls down.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Delivered synchronously: the handler has run before the loop reads the bar again.
        QApplication::sendEvent(viewport, &wheel);
    }
    return bar->value() >= value;
}

// The origin is taken by value so that the coroutine frame owns its copy.
QCoro::Task<std::optional<ZarnPublicAPI::ZarnWallpaper>> shadeWallpaper(QUrl origin)
{
    ZarnPublicAPI::ZarnWallpaper wallpaper;
    // Outside the ids 1 to 40 used for the favourites.
    wallpaper.id = 77;
    wallpaper.mediumThumbnail = ZarnTesting::imageURL(origin, 77, {600, 900});
    co_return wallpaper;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qCritical("usage: zarn-panes-probe <folder>");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Declared before the server, store and window, so it is destroyed after them; the store file
    // lies in its data home.
    ZarnTest::TestEnvironment environment;
    // Set before the app is initialised, so that setup already finds the in-memory backend.
    Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
    ZarnKit::initializeApp(std::make_shared<ZarnKit::MainAppConfig>());
    ZarnTesting::CatalogueServer server(QByteArrayLiteral("panes-probe-secret-0123456789abcdef"));
    const QUrl origin = server.start();

    auto container = ZarnKit::ModelContainer::onDisk(environment.dataHome() + QStringLiteral("/zarn/default.store"));
    ZarnKit::FavoriteDataActor actor(container);
    // Each add is waited for, so all 40 records are stored before a pane reads them. They have no
    // owner, matching the signed-out user id in the sources below.
    for (qint64 id = 1; id <= 40; ++id)
        Platform::waitFor(actor.addFavorite(id, ZarnTesting::imageURL(origin, id, {400, 650}), std::nullopt));
    const Zarn::FavoritesState::Sources sources{
        .userId = [] { return std::optional<QString>(); },
        .readFavorites = [&actor](std::optional<QString> userId) { return actor.getFavorites(false, std::move(userId)); },
        .scheduleSync = [] {},
    };

    // Declared after the actor, which the panes' sources hold by reference, so the window is
    // destroyed first.
    Zarn::SettingsWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;

    bool waited = true;
    auto* favorites = new Zarn::FavoritesView(Zarn::ScreenContext(), sources);
    window.setContent(favorites);
    // The wait stands left of "&& waited" so that it runs even after an earlier one failed; the
    // saves below follow the same order.
    waited = QTest::qWaitFor([favorites] { return favorites->content() == Zarn::FavoritesView::Content::grid; }) && waited;
    // If the thumbnails do not settle, this picture is skipped and counts as not saved.
    bool saved = thumbnailsSettled(favorites) && save(window, folder, QStringLiteral("favorites"));
    QScrollBar* bar = favorites->scrollArea()->verticalScrollBar();
    waited = wheelTo(favorites->scrollArea(), bar->maximum() / 2) && waited;
    saved = thumbnailsSettled(favorites) && save(window, folder, QStringLiteral("favorites-middle")) && saved;
    // The maximum is read again here, in case the range changed since the middle was computed.
    waited = wheelTo(favorites->scrollArea(), bar->maximum()) && waited;
    saved = thumbnailsSettled(favorites) && save(window, folder, QStringLiteral("favorites-end")) && saved;

    const Zarn::FavoritesState::Sources empty{
        .userId = [] { return std::optional<QString>(QStringLiteral("nobody")); },
        .readFavorites = sources.readFavorites,
        .scheduleSync = [] {},
    };
    auto* emptyFavorites = new Zarn::FavoritesView(Zarn::ScreenContext(), empty);
    window.setContent(emptyFavorites);
    // An empty pane has no grid to wait for, so the end of loading is the signal.
    waited = QTest::qWaitFor([emptyFavorites] { return !emptyFavorites->state().isLoading(); }) && waited;
    saved = save(window, folder, QStringLiteral("favorites-empty")) && saved;

    window.setContent(new Zarn::DiagnosticsView());
    saved = save(window, folder, QStringLiteral("diagnostics")) && saved;

    // The offset runs from 0, lowered, to -156, raised.
    auto* shade = new Zarn::AirplaneWindow(-156.0, 0, [origin] { return shadeWallpaper(origin); });
    window.setContent(shade);
    waited = QTest::qWaitFor([shade] { return shade->state().wallpaper().has_value(); }) && waited;
    saved = thumbnailsSettled(shade) && save(window, folder, QStringLiteral("shade-lowered")) && saved;
    // Half raised by hand, then raised by a click.
    const QPoint grip = shade->shade()->mapToGlobal(QPoint(76, 180));
    // The grip is kept in global coordinates and mapped back for every event, because the shade
    // moves under the pointer during the drag.
    QTest::mousePress(shade->shade(), Qt::LeftButton, {}, shade->shade()->mapFromGlobal(grip));
    // Moves by 5 up to 75; the extra move below lands on 78, half of the 156 travel.
    for (int moved = 5; moved <= 78; moved += 5)
        QTest::mouseMove(shade->shade(), shade->shade()->mapFromGlobal(grip - QPoint(0, moved)));
    QTest::mouseMove(shade->shade(), shade->shade()->mapFromGlobal(grip - QPoint(0, 78)));
    // Saved while the button is still down, since letting go can start an animation.
    saved = save(window, folder, QStringLiteral("shade-half")) && saved;
    QTest::mouseRelease(shade->shade(), Qt::LeftButton, {}, shade->shade()->mapFromGlobal(grip - QPoint(0, 78)));
    waited = QTest::qWaitFor([shade] { return !shade->isAnimating(); }) && waited;
    QTest::mouseClick(shade->shade(), Qt::LeftButton, {}, QPoint(76, 200));
    // Not animating could also be true before the click's animation begins, so the final offset is
    // checked too.
    waited = QTest::qWaitFor([shade] { return !shade->isAnimating() && shade->shadeOffset() == -156.0; }) && waited;
    saved = thumbnailsSettled(shade) && save(window, folder, QStringLiteral("shade-raised")) && saved;
    // The whole window, signed in with a long address, on the favourites.
    Zarn::NavigationState navigation;
    Zarn::MacSettingsRouter router;
    auto* settings = new Zarn::SettingsView(
        Zarn::SettingsViewModel::Dependencies{
            .navigationState = &navigation,
            .router = &router,
            .stateSources = {.isAuthenticated = [] { return true; },
                             .measureDiskCache = []() -> QCoro::Task<qint64> { co_return 0; },
                             .clearDiskCache = []() -> QCoro::Task<> { co_return; }},
        },
        Zarn::MacMenuBarModel::shared(),
        Zarn::SettingsSidebar::Environment{
            .actions = {},
            .maskedDisplayName = [] { return QStringLiteral("m***********************n@a-rather-long-mail-domain.example.com"); },
            .reduceMotion = [] { return true; },
        },
        Zarn::ScreenContext{});
    window.setContent(settings);
    settings->model().showPane(Zarn::SettingsPane::favorites);
    Zarn::FavoritesView* shown = nullptr;
    // The pane is searched for on each poll, as it may not exist yet; it stays null if it never
    // appears, hence the checks below.
    waited = QTest::qWaitFor([&] {
        shown = settings->findChild<Zarn::FavoritesView*>();
        return shown && shown->content() == Zarn::FavoritesView::Content::grid;
    }) && waited;
    saved = shown && thumbnailsSettled(shown) && save(window, folder, QStringLiteral("settings-signed-in")) && saved;
    if (shown) waited = wheelTo(shown->scrollArea(), shown->scrollArea()->verticalScrollBar()->maximum() / 2) && waited;
    saved = shown && thumbnailsSettled(shown) && save(window, folder, QStringLiteral("settings-signed-in-scrolled")) && saved;
    if (!waited) std::printf("a pane did not reach the state it was waited for\n");
    // Returns 0 only if every picture was saved and every wait succeeded.
    return saved && waited ? 0 : 1;
}

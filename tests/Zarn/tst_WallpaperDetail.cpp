// A wallpaper's detail page and its store against the local catalogue server,
// the program's favourites store (SQLite in the test's folders), GNOME's
// settings on a bus of the test's own as the desktop, and the tray's model
// over them; widgets on Qt's offscreen platform.
//
// With ZARN_DETAIL_SCREENSHOTS set to a folder (and an X display), the page is
// saved there as it is loaded, unavailable and after "Wallpaper Set".
#include "Zarn/Common/ContentUnavailableView.h"
#include "Zarn/Common/FittedImageView.h"
#include "Zarn/Mac/JpegSavePanel.h"
#include "Zarn/Mac/MacWallpaperDetailStore.h"
#include "Zarn/Mac/WallpaperDetailView.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Menu/WallpaperHistoryStore.h"
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/RandomWallpaperAction.h"

#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/SessionGate.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"
#include "ZarnKit/Storage/Sync/FavoriteSyncState.h"

#include "CatalogueFault.h"
#include "CatalogueServer.h"
#include "ImageRoutes.h"

#include "tests/support/AutomationFakes.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/FixedScreens.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SettingsBus.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/UtcZone.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"
#include "ZarnPublicAPI/ZarnPublicAPIError.h"

#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Zarn;
using ZarnKit::FavoriteDataActor;
using ZarnKit::ZarnAnalytics;
using ZarnTesting::CatalogueFault;

namespace {

// The origin with which the cases open a page or load a store; opensThroughTheScreenContext()
// checks that it reaches the page unchanged.
const OpenWallpaperOptions kFromFavorites{ZarnAnalytics::ViewWallpaperFrom{ZarnAnalytics::ViewWallpaperFrom::Simple::favorites}, {}};
const QString kUser = QStringLiteral("user-1");
constexpr qint64 kAda = 1001;     // by Ada Brennan, who shows her name
constexpr qint64 kHidden = 1002;  // by an author who does not
constexpr qint64 kGone = 555;     // not in the catalogue
// The time the tray model's clock returns, the same on every call.
const QDateTime kLaunch(QDate(2025, 3, 1), QTime(8, 0), Platform::utc());

// The user signed in as the store reads it.
struct Account {
    // No value means signed out.
    std::optional<QString> userId;
};

}  // namespace

class WallpaperDetailTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    // Built from environment_, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    ZarnTest::SettingsBus settingsBus_{environment_};
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    // The API client and the downloader inside model_ keep a pointer to this, so it is declared
    // before model_ and destroyed after it.
    QNetworkAccessManager session_;
    ZarnTest::FixedScreens screens_{{Platform::Screen{.frame = QRectF(0, 0, 1920, 1080), .connector = "DP-1"}}};
    std::shared_ptr<Platform::DesktopBackend> desktop_;
    std::unique_ptr<ZarnTest::FakeWallClockTimers> timers_;
    // One model serves the whole run, so its history carries over from case to case. A case that
    // counts entries has to compare with the count it started from.
    std::unique_ptr<MacMenuBarModel> model_;
    std::unique_ptr<QTemporaryDir> imageCache_;
    std::unique_ptr<ZarnKit::ImagePipeline> images_;
    // Shared with the userId closures of the stores. A case signs in or out by changing userId
    // inside the object, and stores that already exist see it.
    std::shared_ptr<Account> account_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }
    // One instance for the whole process, so records outlive a case unless clearFavorites()
    // deletes them.
    FavoriteDataActor& favorites() { return FavoriteDataActor::shared(); }
    ZarnKit::FavoriteSyncState syncState() { return ZarnKit::FavoriteSyncState(Platform::UserDefaults::standard()); }

    // A user's removal leaves a tombstone: every case starts without any record.
    void clearFavorites()
    {
        {
            // The inner block ends the life of the connection object and its query before
            // removeDatabase() is called. Qt requires this, since a connection still in use cannot
            // be removed properly.
            QSqlDatabase connection = favorites().modelContainer()->connect(QStringLiteral("clear"));
            QVERIFY(QSqlQuery(connection).exec(QStringLiteral("DELETE FROM favorites")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("clear"));
    }

    MacWallpaperDetailStore::Dependencies storeDependencies()
    {
        // The closure holds its own share of the account and not `this`. It reads userId at each
        // call, but it stays with this Account even after init() has put a new one into account_.
        const std::shared_ptr<Account> account = account_;
        return {
            .images = images_.get(),
            .favorites = &favorites(),
            .userId = [account] { return account->userId; },
        };
    }

    // The tray's model over the local catalogue, `desktop` and `screens`.
    std::unique_ptr<MacMenuBarModel> menuModel(std::shared_ptr<Platform::DesktopBackend> desktop,
                                               const Platform::ScreenSource& screens)
    {
        // The client is given the local server's address and the fixture's secret, so its requests
        // go to the test's catalogue.
        auto api = std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(
            ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = server().publicAPIBaseURL(),
                                                      .jwtSecret = ZarnTest::CatalogueFixture::secret()},
            &session_, []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> {
                // The same caller for every request, with an empty authToken: whoever is signed in
                // through account_ makes no difference to these requests.
                co_return ZarnPublicAPI::ZarnRequestContext{.issuer = "com.zarn.app", .subject = "tester", .authToken = {}, .metadata = {}};
            });
        return std::make_unique<MacMenuBarModel>(MacMenuBarModel::Dependencies{
            .api = std::move(api),
            .downloader = std::make_shared<ZarnKit::WallpaperDownloadService>(&session_),
            .desktop = std::move(desktop),
            .displayService = std::make_shared<ZarnKit::DisplayService>(screens),
            .userDefaults = Platform::UserDefaults::standard(),
            .now = [] { return kLaunch; },
            .screenPower = std::make_shared<ZarnTest::FakeScreenPower>(),
            .timers = timers_->factory(),
            .clockEvents = std::make_shared<Platform::SystemClockEvents>(),
        });
    }

    // Builds a page without showing it, so a case can attach its spies before the load starts.
    // Without a chooser, saving acts as if the user cancelled; without a desktop model, the shared
    // model_ is used.
    std::unique_ptr<WallpaperDetailView> page(qint64 id, WallpaperDetailView::SavePathChooser chooser = {},
                                              MacMenuBarModel* desktop = nullptr)
    {
        if (!chooser)
            chooser = [](QWidget*, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        auto view = std::make_unique<WallpaperDetailView>(
            id, kFromFavorites,
            WallpaperDetailView::Services{.desktop = desktop ? desktop : model_.get(), .store = storeDependencies(), .chooseSavePath = chooser});
        view->resize(900, 640);
        return view;
    }

    // Shows the page and waits for its first load.
    static bool showLoaded(WallpaperDetailView& view)
    {
        // The spy has to exist before show(), because showing the page starts the load. The result
        // is false when no load finishes within 20 seconds; a load that ends in an error still
        // counts as finished.
        QSignalSpy finished(&view, &WallpaperDetailView::loadFinished);
        view.show();
        return finished.wait(20000);
    }

    static QString shownFile(Platform::DesktopBackend& desktop)
    {
        // Asks the desktop backend itself, so the answer is what was really set and not what the
        // model believes. Index and connector name the single screen in screens_.
        return Platform::waitFor(desktop.currentPicture(Platform::DesktopScreen{.index = 0, .connector = "DP-1"})).filePath;
    }

    static void screenshot(QWidget& view, const char* name)
    {
        const QString folder = qEnvironmentVariable("ZARN_DETAIL_SCREENSHOTS");
        if (folder.isEmpty()) return;
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        QVERIFY(view.grab().save(QDir(folder).filePath(QString::fromLatin1(name)), "PNG"));
    }

    QString imageAddress(qint64 id) const
    {
        // Gives the address the catalogue uses for the full picture of this id.
        // supersededLoadWritesNothing() looks up the image cache with it, so the size must stay
        // the one the server's records name.
        return ZarnTesting::imageURL(fixture_->server().serverURL(), id, QSize(2560, 1440));
    }

    // Opens the program's save dialog, answers it with `choose` (none:
    // cancels) and tells the folder it opened in.
    static QString folderTheDialogOpens(std::optional<QString> choose)
    {
        QWidget window;
        auto* inside = new QWidget(&window);
        window.show();
        // A QCoro task starts running at the call and stops at its first wait. The dialog is
        // therefore already open when this line returns, and can be found among the window's
        // children.
        QCoro::Task<std::optional<QString>> choosing = chooseJpegSavePath(inside, QStringLiteral("Zarn-7"));
        auto* dialog = window.findChild<QFileDialog*>();
        // An empty result stands for failure, here for a missing dialog and below for an answer
        // that differs from the one given. It never equals the folder a caller expects, so the
        // caller's comparison fails.
        if (!dialog) return {};
        // Read before the dialog is answered, since selecting a file elsewhere can change its
        // folder.
        const QString folder = dialog->directory().absolutePath();
        if (choose) {
            dialog->selectFile(*choose);
            // accept() is protected in QFileDialog but a public slot in QDialog. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        const std::optional<QString> chosen = Platform::waitFor(std::move(choosing));
        if (chosen != choose) return {};
        return folder;
    }

    void addFavorite(qint64 id, std::optional<QString> userId)
    {
        (void)Platform::waitFor(favorites().addFavorite(id, imageAddress(id), std::move(userId)));
    }

private slots:
    void initTestCase()
    {
        // Without the private bus the desktop backend below would have no settings of the test's
        // own, so the run stops here with the bus's reason.
        QVERIFY2(settingsBus_.isRunning(), qPrintable(settingsBus_.failure()));
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        log_ = ZarnTest::LogCapture::install();
        // Made once the bus is known to run. The model comes last because it takes the desktop,
        // the timers' factory and the server's address from the objects created before it.
        desktop_ = Platform::makeGnomeBackend();
        timers_ = std::make_unique<ZarnTest::FakeWallClockTimers>();
        model_ = menuModel(desktop_, screens_);
    }

    void init()
    {
        // Clears what the previous case left at the server. The cases that count requests for a
        // path, such as the three in reloadsOnSignInAndOut(), rely on it.
        fixture_->reset();
        log_->clear();
        // A cold picture cache for every case: no load is answered from memory.
        imageCache_ = std::make_unique<QTemporaryDir>();
        images_ = std::make_unique<ZarnKit::ImagePipeline>(ZarnKit::ImagePipeline::Options{.cacheDirectory = imageCache_->path()});
        // Each case starts signed out.
        account_ = std::make_shared<Account>();
        clearFavorites();
    }

    // Inside a navigation stack the action logs and pushes the page, which
    // then loads; outside every stack there is one warning and nothing else.
    void opensThroughTheScreenContext()
    {
        NavigationState state;
        // The stack's first page is a bare widget, so the only detail page in it is the one the
        // action pushes.
        const auto root = [](const ScreenContext&, QWidget* parent) { return new QWidget(parent); };
        CustomNavigationStack stack(state, root);
        stack.resize(900, 640);
        stack.show();

        stack.rootContext().openWallpaper(kAda, kFromFavorites);
        QCOMPARE(log_->count(Platform::LogFlag::info, QStringLiteral("Show wallpaper detail with id: 1001")), 1);
        QCOMPARE(state.path(), (NavigationState::Path{NavigationDestination::wallpaperDetail(kAda, kFromFavorites)}));
        auto* detail = qobject_cast<WallpaperDetailView*>(stack.pages()->currentWidget());
        QVERIFY(detail);
        QCOMPARE(detail->wallpaperId(), kAda);
        QCOMPARE(detail->options(), kFromFavorites);
        QCOMPARE(detail->windowTitle(), QStringLiteral("Wallpaper"));
        // The page was pushed just now and its load needs the event loop to go on, so a spy
        // attached here still sees it finish.
        QSignalSpy finished(detail, &WallpaperDetailView::loadFinished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(detail->stage()->currentWidget(), detail->imageView());
        screenshot(stack, "detail-in-settings-stack.png");

        // Leaves only the records of the call below, whose total must be one.
        log_->clear();
        // A context made by default belongs to no stack.
        ScreenContext().openWallpaper(kAda, kFromFavorites);
        QCOMPARE(log_->records().size(), 1);
        QCOMPARE(log_->messages(Platform::LogFlag::warning),
                 QStringList{QStringLiteral("OpenWallpaper called without openWallpaperDetail() modifier")});
        // Neither the fallback state nor the stack opened above may have received a page from that
        // call.
        QVERIFY(NavigationState::environmentDefault().path().isEmpty());
        QCOMPARE(state.path().size(), 1);
    }

    void loadsFromLoadingToThePicture_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("author");  // empty: no author line
        QTest::newRow("author shows the name") << kAda << "Ada Brennan";
        QTest::newRow("author keeps it hidden") << kHidden << "";
    }

    void loadsFromLoadingToThePicture()
    {
        QFETCH(qint64, id);
        QFETCH(QString, author);
        auto view = page(id);
        QSignalSpy finished(view.get(), &WallpaperDetailView::loadFinished);
        view->show();
        // Waits for the load to have begun, so the checks below see the page between its start and
        // its end.
        QVERIFY(QTest::qWaitFor([&] { return view->store().isLoading(); }, 20000));
        QCOMPARE(view->stage()->currentWidget(), view->loadingView());
        QVERIFY(view->loadingView()->findChild<QLabel*>()->text() == QStringLiteral("Loading..."));
        QVERIFY(view->bottomBar()->isHidden());
        // The button may be hidden itself or sit inside a hidden parent; either will do.
        QVERIFY(view->saveButton()->isHidden() || !view->saveButton()->isVisibleTo(view.get()));

        QVERIFY(finished.wait(20000));
        const MacWallpaperDetailStore& store = view->store();
        QVERIFY(!store.isLoading());
        QCOMPARE(store.wallpaper()->id, id);
        QCOMPARE(store.image().size(), QSize(2560, 1440));
        QCOMPARE(view->stage()->currentWidget(), view->imageView());
        QVERIFY(view->bottomBar()->isVisible());
        QVERIFY(view->saveButton()->isVisible());
        // Asked relative to the page: the line has to be gone for an author who hides the name,
        // not merely empty.
        QCOMPARE(view->authorLabel()->isVisibleTo(view.get()), !author.isEmpty());
        QCOMPARE(view->authorLabel()->text(), author);
        QCOMPARE(view->displayTargetLabel()->text(), QStringLiteral("All Displays"));
        QCOMPARE(view->favoriteButton()->text(), QStringLiteral("Add Favorite"));
        QCOMPARE(view->saveButton()->text(), QStringLiteral("Save Image\u2026"));
        QCOMPARE(view->applyButton()->text(), QStringLiteral("Set as Wallpaper"));
        QVERIFY(view->applyProgress()->isHidden());
        // One row is enough for the picture; the other would overwrite the file.
        if (id == kAda) screenshot(*view, "detail-loaded.png");
    }

    // The server no longer has it: the unavailable view with the server's
    // error, the favourites of every owner hidden, "Try Again" asking again.
    void unavailableWallpaper()
    {
        // The user's first: an anonymous record would pass to the user.
        addFavorite(kGone, kUser);
        // Together with the user's record this makes two for the same wallpaper, and the failed
        // load has to hide both.
        addFavorite(kGone, std::nullopt);
        auto view = page(kGone);
        QVERIFY(showLoaded(*view));

        // Built from the client's own error for status 404, so the page must show exactly that
        // text.
        const QString message = ZarnPublicAPI::ZarnPublicAPIError::httpStatus(404).localizedDescription();
        QCOMPARE(view->store().loadError(), std::optional<QString>(message));
        QCOMPARE(view->stage()->currentWidget(), view->unavailableView());
        QCOMPARE(view->unavailableView()->titleLabel()->text(), QStringLiteral("Unable to Load Wallpaper"));
        QCOMPARE(view->unavailableView()->descriptionLabel()->text(), message);
        QCOMPARE(view->unavailableView()->descriptionLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(view->unavailableView()->button()->text(), QStringLiteral("Try Again"));
        QVERIFY(!view->bottomBar()->isVisible());
        QVERIFY(!view->saveButton()->isVisible());
        // Asks once as nobody and once as the user. The records still exist but are marked as
        // deleted, so isFavorite() says no while getFavorite() still finds them.
        for (const std::optional<QString>& user : {std::optional<QString>(), std::optional<QString>(kUser)}) {
            QVERIFY(!Platform::waitFor(favorites().isFavorite(kGone, user)));
            QVERIFY(Platform::waitFor(favorites().getFavorite(kGone, user))->isSoftDeleted);
        }
        screenshot(*view, "detail-unavailable.png");

        QSignalSpy finished(view.get(), &WallpaperDetailView::loadFinished);
        // Each "Try Again" gives the page a new reload id. The loading view is back as soon as the
        // click returns, before any answer from the server.
        const QUuid before = view->reloadID();
        view->unavailableView()->button()->click();
        QVERIFY(view->reloadID() != before);
        QCOMPARE(view->stage()->currentWidget(), view->loadingView());
        QVERIFY(finished.wait(20000));
        // One request from the first load and one from the button.
        QCOMPARE(server().requests(QStringLiteral("/v3/wallpapers/555")).size(), 2);
        QCOMPARE(view->stage()->currentWidget(), view->unavailableView());
    }

    void addressThatIsNoURL_data()
    {
        QTest::addColumn<QString>("imageUrl");
        QTest::newRow("empty") << "";
        // The bracket of the IPv6 address is never closed, so QUrl cannot parse it.
        QTest::newRow("broken") << "http://[::1";
    }

    void addressThatIsNoURL()
    {
        QFETCH(QString, imageUrl);
        // The thumbnails are good and only the address of the full picture is bad, so the error
        // can come from nothing else.
        const QJsonObject record{{"id", kAda}, {"imageUrl", imageUrl}, {"mediumThumbnail", imageAddress(kAda)},
                                 {"smallThumbnail", imageAddress(kAda)}};
        server().setFault(QStringLiteral("/v3/wallpapers/1001"), CatalogueFault::withBody(QJsonDocument(record).toJson()));
        MacWallpaperDetailStore store(storeDependencies());
        Platform::waitFor(store.load(kAda, kFromFavorites));
        // The record arrived and is kept with its address as sent; what fails is the step from the
        // record to the picture.
        QCOMPARE(store.wallpaper()->imageUrl, imageUrl);
        QVERIFY(store.image().isNull());
        QCOMPARE(store.loadError(), std::optional<QString>("The wallpaper does not contain a valid image URL."));
        QVERIFY(!store.isLoading());
    }

    // Only the newer of two loads writes: the older one, whether it still
    // waits for its record or for its picture, leaves nothing behind.
    void supersededLoadWritesNothing_data()
    {
        // A load waits twice, first for the record and then for the picture. Holding one path or
        // the other stops the first load at that point.
        QTest::addColumn<QString>("heldPath");
        QTest::newRow("waiting for the record") << "/v3/wallpapers/1001";
        QTest::newRow("waiting for the picture") << "/images/1001";
    }

    void supersededLoadWritesNothing()
    {
        QFETCH(QString, heldPath);
        CatalogueFault held = CatalogueFault::delayed(std::chrono::milliseconds(800));
        // Only the first request for the path is delayed by 800 ms.
        held.times = 1;
        server().setFault(heldPath, held);
        MacWallpaperDetailStore store(storeDependencies());
        QList<qint64> records;
        connect(&store, &MacWallpaperDetailStore::wallpaperChanged, &store, [&] { records << store.wallpaper()->id; });
        QList<QImage> images;
        connect(&store, &MacWallpaperDetailStore::imageChanged, &store, [&] { images << store.image(); });

        QCoro::Task<> first = store.load(kAda, kFromFavorites);
        // Goes on only when the server has the first load's request, so that load is certainly
        // waiting at the chosen point when the second one starts.
        QVERIFY(QTest::qWaitFor([&] { return !server().requests(heldPath).isEmpty(); }, 20000));
        QCoro::Task<> second = store.load(kHidden, kFromFavorites);
        Platform::waitFor(std::move(second));
        // The older load is waited for as well, so its late answer has come in before the checks
        // below.
        Platform::waitFor(std::move(first));

        QCOMPARE(store.wallpaper()->id, kHidden);
        // The pictures have the same size, so size proves nothing. Copies of one QImage share a
        // cacheKey(), which shows that the store holds the very picture cached for the second
        // wallpaper.
        const std::optional<QImage> secondImage = images_->cachedImage(ZarnKit::ZarnRemoteResource(QUrl(imageAddress(kHidden))));
        QVERIFY(secondImage);
        QCOMPARE(store.image().cacheKey(), secondImage->cacheKey());
        QVERIFY(!store.loadError());
        QVERIFY(!store.isLoading());
        // The first load got as far as its record only when the picture held it.
        QCOMPARE(records, heldPath.startsWith("/images") ? (QList<qint64>{kAda, kHidden}) : QList<qint64>{kHidden});
        // The older load's picture must not appear even for a moment, so the signal comes once,
        // with the second picture.
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.constFirst().cacheKey(), secondImage->cacheKey());
    }

    // A store that goes while its load waits is never written to, and tells
    // nobody anything while it goes (its page may be half destroyed then).
    void storeGoneWhileLoading_data() { supersededLoadWritesNothing_data(); }

    void storeGoneWhileLoading()
    {
        QFETCH(QString, heldPath);
        CatalogueFault held = CatalogueFault::delayed(std::chrono::milliseconds(300));
        held.times = 1;
        server().setFault(heldPath, held);
        auto store = std::make_unique<MacWallpaperDetailStore>(storeDependencies());
        // The task is held here and not by the store, so the coroutine can go on after the store
        // has been destroyed.
        QCoro::Task<> loading = store->load(kAda, kFromFavorites);
        QVERIFY(QTest::qWaitFor([&] { return !server().requests(heldPath).isEmpty(); }, 20000));
        bool going = false;
        int toldWhileGoing = 0;
        // Counts signals only from the moment the store starts to go; those of a load still
        // running normally do not matter here.
        const auto told = [&] { toldWhileGoing += going ? 1 : 0; };
        connect(store.get(), &MacWallpaperDetailStore::isLoadingChanged, told);
        connect(store.get(), &MacWallpaperDetailStore::loadErrorChanged, told);
        connect(store.get(), &MacWallpaperDetailStore::wallpaperChanged, told);
        connect(store.get(), &MacWallpaperDetailStore::imageChanged, told);
        // Set directly before the store is destroyed, so anything its destructor emits is counted.
        going = true;
        store.reset();
        // Lets the held answer arrive. The coroutine has to end by itself without touching the
        // store that is gone.
        Platform::waitFor(std::move(loading));
        QCOMPARE(toldWhileGoing, 0);
    }

    // Added, then removed, for each kind of user; how the removal ends is the
    // favourites store's rule: a tombstone for a user, synchronised or not
    // (a push may have reached the server without being recorded).
    void favoriteToggles_data()
    {
        QTest::addColumn<std::optional<QString>>("userId");
        QTest::addColumn<bool>("synchronised");
        QTest::addColumn<bool>("tombstone");
        // The first two rows expect the same end, whether a synchronisation date is stored or not.
        // Only the record of nobody is deleted outright.
        QTest::newRow("signed in, synchronised") << std::optional<QString>(kUser) << true << true;
        QTest::newRow("signed in, never synchronised") << std::optional<QString>(kUser) << false << true;
        QTest::newRow("signed out") << std::optional<QString>() << false << false;
    }

    void favoriteToggles()
    {
        QFETCH(std::optional<QString>, userId);
        QFETCH(bool, synchronised);
        QFETCH(bool, tombstone);
        // The date is kept in the user defaults, which outlast a row. The row without
        // synchronisation therefore has to remove what the row before it stored.
        ZarnKit::FavoriteSyncState state = syncState();
        if (synchronised)
            state.setDate(Platform::Timestamp::now(), ZarnKit::ZarnUserSettingsEntry::favoritesLastSyncAt, kUser);
        else
            Platform::UserDefaults::standard()->remove(Velmora::settingsKey(ZarnKit::ZarnUserSettingsEntry::favoritesLastSyncAt));
        account_->userId = userId;
        MacWallpaperDetailStore store(storeDependencies());

        // Nothing loaded yet: nothing to change.
        Platform::waitFor(store.toggleFavorite());
        // Without a loaded record there is no wallpaper to add, so the call ends without creating
        // anything.
        QVERIFY(!Platform::waitFor(favorites().getFavorite(kAda, userId)));

        Platform::waitFor(store.load(kAda, kFromFavorites));
        QVERIFY2(!store.loadError(), qPrintable(store.loadError().value_or(QString())));
        QVERIFY(!store.isFavorite());
        QSignalSpy updating(&store, &MacWallpaperDetailStore::isUpdatingFavoriteChanged);
        // A second press while the first runs does nothing.
        std::optional<QCoro::Task<>> secondPress;
        // The second press comes from inside the signal, at the moment the first has marked itself
        // as running. The check on secondPress keeps it to a single press, also during the removal
        // further down.
        connect(&store, &MacWallpaperDetailStore::isUpdatingFavoriteChanged, &store, [&](bool running) {
            if (running && !secondPress) secondPress.emplace(store.toggleFavorite());
        });
        Platform::waitFor(store.toggleFavorite());
        // Shows that the signal came and the press was really made; otherwise the case would pass
        // without testing it.
        QVERIFY(secondPress);
        Platform::waitFor(std::move(*secondPress));
        QVERIFY(store.isFavorite());
        QVERIFY(!store.isUpdatingFavorite());
        // Once on and once off. A second press that ran would have added two more.
        QCOMPARE(updating.size(), 2);
        const auto added = Platform::waitFor(favorites().getFavorite(kAda, userId));
        QVERIFY(added && !added->isSoftDeleted);
        // The favourite takes its thumbnail address from the loaded record.
        QCOMPARE(added->wallpaperMediumThumbnail, store.wallpaper()->mediumThumbnail);

        Platform::waitFor(store.toggleFavorite());
        QVERIFY(!store.isFavorite());
        QVERIFY(!store.actionError());
        QVERIFY(!Platform::waitFor(favorites().isFavorite(kAda, userId)));
        const auto removed = Platform::waitFor(favorites().getFavorite(kAda, userId));
        // Signed out, the record is gone completely; for a user it remains, marked as deleted.
        QCOMPARE(removed.has_value(), tombstone);
        if (removed) QVERIFY(removed->isSoftDeleted);
    }

    // A favourite added while the start has not yet installed the sign-in
    // session waits for it and is the user's, not an anonymous one; with the
    // gate open it is added at once for whoever is signed in (nobody here).
    void favoriteAddWaitsForTheSession_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::newRow("closed: the user's") << true << std::optional<QString>(kUser);
        QTest::newRow("open: at once, anonymous") << false << std::optional<QString>();
    }

    void favoriteAddWaitsForTheSession()
    {
        QFETCH(bool, closed);
        QFETCH(std::optional<QString>, owner);
        MacWallpaperDetailStore store(storeDependencies());
        Platform::waitFor(store.load(kAda, kFromFavorites));
        QVERIFY2(!store.loadError(), qPrintable(store.loadError().value_or(QString())));

        // Closed only after the load, so the toggle is the one thing that meets the closed gate.
        if (closed) ZarnKit::SessionGate::close();
        // Runs as far as it can before returning. With the gate closed it stops there and reads
        // the user later; with the gate open it has already taken the user, who is nobody at this
        // point.
        QCoro::Task<> adding = store.toggleFavorite();
        // The session is installed only now.
        account_->userId = kUser;
        // Releases the waiting toggle. The gate is shared by the whole process, so it also has to
        // be open again for the cases that follow.
        ZarnKit::SessionGate::open();
        Platform::waitFor(std::move(adding));
        QVERIFY(store.isFavorite());
        const auto added = Platform::waitFor(favorites().getFavorite(kAda, owner));
        QVERIFY(added && !added->isSoftDeleted);
        // Looks for a record under the other owner too: the favourite must not exist for both.
        const std::optional<QString> other = owner ? std::optional<QString>() : std::optional<QString>(kUser);
        QVERIFY(!Platform::waitFor(favorites().getFavorite(kAda, other)));
    }

    // Signing in or out reloads the page, which then shows that user's state.
    void reloadsOnSignInAndOut()
    {
        // The record is the user's, so a page opened signed out still offers to add it.
        addFavorite(kAda, kUser);
        auto view = page(kAda);
        QVERIFY(showLoaded(*view));
        QCOMPARE(view->favoriteButton()->text(), QStringLiteral("Add Favorite"));

        QSignalSpy finished(view.get(), &WallpaperDetailView::loadFinished);
        // The account changes before the notification is posted, because the reload it starts asks
        // for the current user.
        account_->userId = kUser;
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedIn());
        QVERIFY(finished.wait(20000));
        QVERIFY(view->store().isFavorite());
        QCOMPARE(view->favoriteButton()->text(), QStringLiteral("Remove Favorite"));

        account_->userId.reset();
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedOut());
        QVERIFY(finished.wait(20000));
        QVERIFY(!view->store().isFavorite());
        // One request for the first load, one after signing in and one after signing out.
        QCOMPARE(server().requests(QStringLiteral("/v3/wallpapers/1001")).size(), 3);
    }

    // "Set as Wallpaper" sets it on the desktop through the tray's model; a
    // second set while one runs is refused with the fixed text in the alert.
    void setsTheWallpaperThroughTheTrayModel()
    {
        auto view = page(kAda);
        QVERIFY(showLoaded(*view));
        QSignalSpy applied(view.get(), &WallpaperDetailView::didApplyChanged);
        view->applyButton()->click();
        // The click marks the model as busy before it returns, so the button is disabled and the
        // progress visible without waiting.
        QCOMPARE(model_->applyingWallpaperID(), std::optional<qint64>(kAda));
        QVERIFY(!view->applyButton()->isEnabled());
        QVERIFY(view->applyProgress()->isVisible());
        QVERIFY(applied.wait(20000));
        QVERIFY(view->didApply());
        QCOMPARE(view->applyButton()->text(), QStringLiteral("Wallpaper Set"));
        // The button can be used again after success, and a new change starts from it.
        QVERIFY(view->applyButton()->isEnabled());
        QVERIFY(!view->applyProgress()->isVisible());
        QVERIFY(!view->alert());
        // Read back from the desktop: the file downloaded for this change.
        const ZarnKit::WallpaperHistoryEntry& change = model_->history().entries().constFirst();
        // The newest change stands first in the history.
        QCOMPARE(change.wallpaperID(), kAda);
        const auto file = ZarnKit::WallpaperDownloadService::cachedFileURL(kAda, change.imageUrl());
        QVERIFY(file);
        // The path read back from the desktop must be the cached file for this id and image
        // address, which shows that the download and the setting belong together.
        QCOMPARE(shownFile(*desktop_), file->toLocalFile());
        screenshot(*view, "detail-wallpaper-set.png");

        QCoro::Task<> running = view->setAsWallpaper();
        // A new change takes back the earlier success at its start, so "Wallpaper Set" never
        // stands for a change still running.
        QVERIFY(!view->didApply());
        // The first change is still held in `running`, so this call is refused and ends without
        // waiting for it.
        Platform::waitFor(view->setAsWallpaper());
        QCOMPARE(view->store().actionError(), std::optional<QString>("A wallpaper change is already running."));
        QMessageBox* alert = view->alert();
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(alert->text(), QStringLiteral("A wallpaper change is already running."));
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        // Closing the alert also clears the error in the store; the two go together.
        alert->button(QMessageBox::Ok)->click();
        QVERIFY(!view->store().actionError());
        QVERIFY(!view->alert());
        // The refusal did not disturb the first change, which ends as a success.
        Platform::waitFor(std::move(running));
        QVERIFY(view->didApply());
    }

    // Set on two displays of which one refuses: the tray's error line in the
    // alert, and the button stays as it was.
    void someDisplaysFail()
    {
        const ZarnTest::FixedScreens screens{{Platform::Screen{.frame = QRectF(0, 0, 1920, 1080), .connector = "DP-1"},
                                              Platform::Screen{.frame = QRectF(1920, 0, 1280, 720), .connector = "HDMI-2"}}};
        auto desktop = std::make_shared<ZarnTest::FakeDesktopBackend>();
        // The target is still "All Displays", so both screens are tried. One accepts and one
        // refuses, which gives the 1 in the message.
        desktop->refusing.insert(QStringLiteral("HDMI-2"));
        // Declared before the view, which uses it through a pointer, so the view is destroyed
        // first.
        const auto model = menuModel(desktop, screens);
        auto view = page(kAda, {}, model.get());
        QVERIFY(showLoaded(*view));
        Platform::waitFor(view->setAsWallpaper());
        QCOMPARE(view->store().actionError(), std::optional<QString>("Failed on 1 display(s)."));
        QCOMPARE(view->alert()->text(), QStringLiteral("Failed on 1 display(s)."));
        QVERIFY(!view->didApply());
        QCOMPARE(view->applyButton()->text(), QStringLiteral("Set as Wallpaper"));
    }

    // The settings window's random-wallpaper action: the second of two quick
    // calls is dropped while the first applies.
    void randomWallpaperActionAppliesOnce()
    {
        // The shared model may already have entries from earlier cases, so the test looks at the
        // difference.
        const qsizetype before = model_->history().entries().size();
        const std::function<void()> action = randomWallpaperAction(*model_);
        action();
        QVERIFY(model_->isApplying());
        // The first call returned with the change still running; this one must neither ask the
        // server nor add to the history.
        action();
        QVERIFY(QTest::qWaitFor([&] { return !model_->isApplying(); }, 20000));
        QCOMPARE(server().requests(QStringLiteral("/v3/wallpapers/random")).size(), 1);
        QCOMPARE(model_->history().entries().size(), before + 1);
        QCOMPARE(model_->history().entries().constFirst().source(), std::optional(ZarnKit::WallpaperSource::random));
    }

    // The program's chooser: a save dialog for JPEG files over the page's
    // window, proposing the name; a cancel answers nothing.
    void fileDialogAsksWhereToSave_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void fileDialogAsksWhereToSave()
    {
        QFETCH(bool, accepted);
        QTemporaryDir folder;
        QWidget window;
        auto* inside = new QWidget(&window);
        window.show();
        // The chooser is given an inner widget, yet the dialog is looked for under the window: it
        // has to be modal to the whole window and not to a part of it.
        QCoro::Task<std::optional<QString>> choosing = chooseJpegSavePath(inside, QStringLiteral("Zarn-7"));
        auto* dialog = window.findChild<QFileDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(dialog->nameFilters().constFirst().contains(QStringLiteral("*.jpg")));
        // The proposal has no extension at this stage.
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("Zarn-7"));
        const QString path = folder.filePath(QStringLiteral("Zarn-7"));
        if (accepted) {
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        const std::optional<QString> chosen = Platform::waitFor(std::move(choosing));
        // The path comes back exactly as chosen, here without an extension. Adding .jpg is left to
        // the export, which savesTheImage() covers.
        QCOMPARE(chosen, accepted ? std::optional<QString>(path) : std::nullopt);
    }

    // Where the save dialog opens: the user's pictures folder (the XDG one
    // when it is named, else ~/Pictures) when it exists, else the home
    // folder; never the working folder.
    void saveDialogOpensInThePicturesFolder_data()
    {
        QTest::addColumn<QString>("namedFolder");  // in user-dirs.dirs; empty: none named
        QTest::addColumn<QString>("made");         // the folder made under the home; empty: none
        QTest::addColumn<QString>("opened");       // under the home
        QTest::newRow("no pictures folder: the home") << "" << "" << "";
        QTest::newRow("~/Pictures") << "" << "Pictures" << "Pictures";
        QTest::newRow("the folder the user named") << "Bilder" << "Bilder" << "Bilder";
        // The name in the file alone is not enough: nothing makes the folder, so the dialog has to
        // open in the home.
        QTest::newRow("a named folder that is missing: the home") << "Bilder" << "" << "";
    }

    void saveDialogOpensInThePicturesFolder()
    {
        QFETCH(QString, namedFolder);
        QFETCH(QString, made);
        QFETCH(QString, opened);
        // The environment's root serves as the home folder in this run.
        const QDir home(environment_.root());
        const QString userDirs = environment_.configHome() + QStringLiteral("/user-dirs.dirs");
        // Runs also when a check below returns early. A file or folder left behind would change
        // where the dialog opens in the following rows.
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(userDirs);
            if (!made.isEmpty()) QDir(home.filePath(made)).removeRecursively();
        });
        QVERIFY(QDir().mkpath(environment_.configHome()));
        if (!namedFolder.isEmpty()) {
            QFile file(userDirs);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // For "Bilder" the line reads XDG_PICTURES_DIR="$HOME/Bilder", the form in which
            // desktops keep this file.
            file.write(QStringLiteral("XDG_PICTURES_DIR=\"$HOME/%1\"\n").arg(namedFolder).toUtf8());
        }
        if (!made.isEmpty()) QVERIFY(home.mkpath(made));
        // If the working folder were the home, the rows that expect the home could not tell the
        // two apart.
        QVERIFY(QDir::currentPath() != home.path());

        const QString expected = QDir::cleanPath(home.filePath(opened));
        QCOMPARE(QDir::cleanPath(jpegSaveFolder()), expected);
        // The dialog is cancelled, so no folder is remembered and the next row starts under the
        // same conditions.
        QCOMPARE(QDir::cleanPath(folderTheDialogOpens(std::nullopt)), expected);
    }

    // Then where the user last saved in this run, for as long as that folder exists.
    void saveDialogOpensWhereTheUserLastSaved()
    {
        const QDir home(environment_.root());
        QVERIFY(home.mkpath(QStringLiteral("Pictures")));
        const QString pictures = home.filePath(QStringLiteral("Pictures"));
        QTemporaryDir first;
        QTemporaryDir second;
        // The accepted folder of fileDialogAsksWhereToSave() was temporary and no longer exists,
        // so the first dialog opens in Pictures. Each call returns the folder it opened in, and
        // its own answer shows only in the next call.
        QCOMPARE(QDir::cleanPath(folderTheDialogOpens(first.filePath(QStringLiteral("Zarn-7.jpg")))), pictures);
        QCOMPARE(QDir::cleanPath(folderTheDialogOpens(second.filePath(QStringLiteral("Zarn-8.jpg")))), first.path());
        // A cancelled dialog changes nothing.
        QCOMPARE(QDir::cleanPath(folderTheDialogOpens(std::nullopt)), second.path());
        QCOMPARE(QDir::cleanPath(folderTheDialogOpens(std::nullopt)), second.path());
        // With the last folder gone the dialog goes back to Pictures, not to the folder used
        // before that one.
        second.remove();
        QCOMPARE(QDir::cleanPath(folderTheDialogOpens(std::nullopt)), pictures);
        QDir(pictures).removeRecursively();
    }

    void savesTheImage_data()
    {
        QTest::addColumn<QString>("chosenName");  // empty: the proposed one
        QTest::addColumn<QString>("savedName");
        QTest::newRow("the proposed name gets the extension") << "" << "Zarn-1001.jpg";
        QTest::newRow("an extension of the user's own stays") << "mine.jpeg" << "mine.jpeg";
    }

    // Through the injected chooser: a JPEG of the full picture, written where
    // the user chose.
    void savesTheImage()
    {
        QFETCH(QString, chosenName);
        QFETCH(QString, savedName);
        QTemporaryDir folder;
        QStringList proposed;
        // The chooser refers to the locals above. They are declared before the page, so they are
        // still there for as long as it can call the chooser.
        auto view = page(kAda, [&](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
            proposed << name;
            co_return folder.filePath(chosenName.isEmpty() ? name : chosenName);
        });
        QVERIFY(showLoaded(*view));
        Platform::waitFor(view->exportImage());
        // Asked once, with a name made from the wallpaper's id.
        QCOMPARE(proposed, QStringList{QStringLiteral("Zarn-1001")});
        // Exactly one file, so neither a second copy nor one without the extension was written.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{savedName});
        QImageReader reader(folder.filePath(savedName));
        // Read back from the disk: a JPEG in the full 2560 by 1440, not one of the thumbnails.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), QSize(2560, 1440));
        QVERIFY(!view->store().actionError());
    }

    // Cancelled: nothing written, no alert. No picture: the fixed text, and
    // nobody is asked. A folder that cannot be written: its reason.
    void saveThatWritesNothing()
    {
        QTemporaryDir folder;
        int asked = 0;
        // Empty at first, which stands for a cancel. The chooser reads it at each call, so the
        // path set further down serves the last attempt.
        std::optional<QString> answer;
        auto view = page(kAda, [&](QWidget*, QString) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            co_return answer;
        });
        // The page has not been shown yet, so nothing is loaded and there is no picture to save.
        Platform::waitFor(view->exportImage());
        QCOMPARE(view->store().actionError(), std::optional<QString>("Unable to Save Image"));
        QCOMPARE(view->alert()->text(), QStringLiteral("Unable to Save Image"));
        QCOMPARE(asked, 0);
        // Clears the first error, so the checks after the cancelled save see only what that save
        // leaves.
        view->store().setActionError(std::nullopt);

        QVERIFY(showLoaded(*view));
        Platform::waitFor(view->exportImage());
        QCOMPARE(asked, 1);
        // Hidden files are looked for too, so a temporary file left by the export would be found.
        QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(!view->store().actionError());
        QVERIFY(!view->alert());

        // The folder "missing" does not exist, so the file cannot be created there. The error has
        // to name the path, so the user can see which place failed.
        answer = folder.filePath(QStringLiteral("missing/Zarn-1001.jpg"));
        Platform::waitFor(view->exportImage());
        QVERIFY(view->store().actionError());
        QVERIFY(view->store().actionError()->contains(*answer));
        QVERIFY(view->alert());
    }
};

// The .moc file is included at the end because the class with Q_OBJECT is defined in this source
// file and not in a header.
ZARN_TEST_MAIN(WallpaperDetailTest)
#include "tst_WallpaperDetail.moc"

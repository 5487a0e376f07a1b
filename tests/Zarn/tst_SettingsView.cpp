// The settings window's content under the offscreen platform: its state over
// a real image cache folder, its routing of the settings router's requests,
// the pane each sidebar row shows, the way back from a pushed page and the
// order in which the action rows trace, send their event (to the local
// catalogue server's collector) and act.
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Mac/WallpaperDetailView.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/DestinationView.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Settings/AirplaneWindow.h"
#include "Zarn/Settings/SettingsRow.h"
#include "Zarn/Settings/SettingsSidebarActions.h"
#include "Zarn/Settings/SettingsView.h"
#include "Zarn/Shell/MacSettingsRouter.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Images/ImagePipeline.h"

#include "ZarnUI/AutoGridView.h"

#include "Platform/AnalyticsService.h"
#include "Platform/ApplicationLifetime.h"
#include "Platform/Await.h"
#include "Platform/BuildSettings.h"
#include "Platform/NotificationCenter.h"

#include "AnalyticsCollectorRoutes.h"
#include "ImageRoutes.h"
#include "tests/support/AnalyticsResource.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QSplitter>
#include <QtTest>

#include <memory>
#include <optional>
#include <stdexcept>

using Zarn::MacSettingsRouter;
using Zarn::NavigationDestination;
using Zarn::NavigationState;
using Zarn::SettingsPane;
using Zarn::SettingsState;
using Zarn::SettingsView;
using Zarn::SettingsViewModel;
using Route = ZarnKit::MacSettingsRoute;
using Column = SettingsViewModel::Column;

// Lets an optional pane be stored in a QVariant, which QTest needs for a data column;
// initTestCase() registers the type at run time as well.
Q_DECLARE_METATYPE(std::optional<SettingsPane>)

namespace {

// The unit behind the "MB" texts: 1572864 bytes / 1048576 = 1.50 MB.
constexpr qint64 kMiB = 1024 * 1024;

// Writes an entry file of `bytes` into the cache folder (entries are named by
// 64 hexadecimal digits).
void writeEntry(const QString& folder, char digit, qint64 bytes)
{
    // The name is the digit repeated 64 times, so 'a' and 'b' give valid entry names, and 'z',
    // which is no hexadecimal digit, gives a file that the cache must ignore. A failed check
    // leaves this helper alone; the calling test goes on.
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QString(64, QLatin1Char(digit)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(bytes, 'x')), bytes);
}

// What the log and the analytics queue held when a row acted.
struct ActionMoment {
    bool traced = false;
    std::size_t queuedEvents = 0;
};

// Records every link at the moment it would reach the desktop.
class MomentLinkOpener : public Platform::LinkOpener {
public:
    // Must be set before a link is opened, as calling an empty std::function throws;
    // sidebarEnvironment() sets it.
    std::function<ActionMoment()> moment;
    QList<QUrl> handedOver;
    QList<ActionMoment> moments;

protected:
    // Stands in for the step that would reach the desktop, so no browser or mail program starts.
    // The link and its moment are added together and share an index.
    void handOver(const QUrl& url) override
    {
        handedOver << url;
        moments << moment();
    }
};

// Turns the raw names in the data tables into panes; a name without characters means that no pane
// is selected.
std::optional<SettingsPane> pane(const char* raw)
{
    if (!*raw) return std::nullopt;
    return Zarn::settingsPaneFromRaw(QString::fromLatin1(raw));
}

}  // namespace

// The catalogue server, the analytics and the log capture are set up once for the whole run. Tests
// build their own navigation state, router and view or model, and steer them through `signedIn_`.
// The three ways a row can act (a link, a review, a random wallpaper) all record an ActionMoment,
// so actionRows can check them in the same way.
class SettingsViewTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> catalogue_;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    bool signedIn_ = false;
    // The row name that moment() looks for in the log; while it is empty, nothing counts as
    // traced.
    QString currentTrace_;
    // Shared with every sidebar made here, and so are its lists: a test clears them before it
    // reads them.
    std::shared_ptr<MomentLinkOpener> opener_ = std::make_shared<MomentLinkOpener>();
    QList<ActionMoment> reviews_;
    QList<ActionMoment> randomWallpapers_;

    // The sign-in state is read from `signedIn_` at each call, not copied. The measurement can be
    // replaced; without one it answers zero, and clearing does nothing.
    SettingsState::Sources sources(std::function<QCoro::Task<qint64>()> measure = {})
    {
        if (!measure) measure = []() -> QCoro::Task<qint64> { co_return 0; };
        return SettingsState::Sources{
            .isAuthenticated = [this] { return signedIn_; },
            .measureDiskCache = std::move(measure),
            .clearDiskCache = []() -> QCoro::Task<> { co_return; },
        };
    }

    // Hands out the addresses of both arguments, so they must outlive the model. The tests declare
    // them before the view or model, and locals are destroyed in reverse.
    SettingsViewModel::Dependencies dependencies(NavigationState& state, MacSettingsRouter& router)
    {
        return SettingsViewModel::Dependencies{
            .navigationState = &state,
            .router = &router,
            .stateSources = sources(),
        };
    }

    // The trace line "[SettingsSidebarActions.cpp:<line>] <row>" is in the log.
    bool hasTrace(const QString& rowName) const
    {
        // An unset name would still form a pattern; here it plainly means "not traced".
        if (rowName.isEmpty()) return false;
        // The source line is matched as any number, so moving code in the traced file does not
        // break the test. The row name goes in unescaped and must hold no special characters; the
        // anchors keep a longer name from matching.
        const QRegularExpression line(QStringLiteral("^\\[SettingsSidebarActions\\.cpp:\\d+\\] ") + rowName + QLatin1Char('$'));
        return !log_->messages(Platform::LogFlag::info).filter(line).isEmpty();
    }

    // A snapshot: it has to be called while the row acts, since the queue empties again once its
    // events are sent.
    ActionMoment moment() const
    {
        return ActionMoment{.traced = hasTrace(currentTrace_),
                            .queuedEvents = Platform::AnalyticsService::shared().queuedEventCount()};
    }

    Zarn::SettingsSidebar::Environment sidebarEnvironment()
    {
        // Installed on the shared opener each time a sidebar is set up; the recorder reads the log
        // and the queue of this test object.
        opener_->moment = [this] { return moment(); };
        return Zarn::SettingsSidebar::Environment{
            .actions = {.linkOpener = opener_,
                        .review = [this] { reviews_ << moment(); },
                        .openRandomWallpaper = [this] { randomWallpapers_ << moment(); }},
            .maskedDisplayName = [] { return QStringLiteral("t***@example.com"); },
            .reduceMotion = [] { return false; },
        };
    }

    // The collected events named `name`, once `count` have arrived.
    qsizetype collected(const QString& name, qsizetype count)
    {
        // Every poll reads the server's whole list again, so the count starts over each time. A
        // timeout is no error here: the number found is returned and the caller compares it. A
        // `count` of 0 is met by the first poll and gives the number so far.
        qsizetype found = 0;
        (void)QTest::qWaitFor([&] {
            found = 0;
            for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(catalogue_->server()))
                if (event.value(QStringLiteral("name")).toString() == name) ++found;
            return found >= count;
        }, 20000);
        return found;
    }

    // The view at the window's size, shown; null when it never appears.
    std::unique_ptr<SettingsView> showView(NavigationState& navigation, MacSettingsRouter& router)
    {
        // A check macro cannot leave a function that returns a value, so failure is reported as
        // null and the callers check it.
        auto view = std::make_unique<SettingsView>(dependencies(navigation, router), Zarn::MacMenuBarModel::shared(),
                                                   sidebarEnvironment(), Zarn::ScreenContext{});
        view->resize(840, 640);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) return nullptr;
        return view;
    }

    // With ZARN_SETTINGS_SCREENSHOTS set to a folder, saves the window there.
    static void saveScreenshot(QWidget& window, const QString& name)
    {
        const QString folder = qEnvironmentVariable("ZARN_SETTINGS_SCREENSHOTS");
        if (folder.isEmpty()) return;
        // Leaves time for pending layout and painting before the grab.
        QTest::qWait(300);
        QDir().mkpath(folder);
        window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    // Null when the sidebar has no row of that name; the callers use it directly, so a renamed row
    // has to be renamed here too.
    static Zarn::SettingsRow* row(const SettingsView& view, const QString& name)
    {
        return view.sidebar()->findChild<Zarn::SettingsRow*>(name);
    }

private slots:
    // The order matters: the server must run before its address can go into the analytics
    // resource, and that resource must be in place before the analytics are set up.
    void initTestCase()
    {
        qRegisterMetaType<std::optional<SettingsPane>>();
        catalogue_ = std::make_unique<ZarnTest::CatalogueFixture>();
        QVERIFY(ZarnTest::installAnalyticsResource(
            environment_.root() + QStringLiteral("/resources"),
            catalogue_->server().serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));
        ZarnKit::ZarnAnalytics::setup();
        log_ = ZarnTest::LogCapture::install();
    }

    // As the program quits: the preview requests still in flight end.
    void cleanupTestCase() { Platform::endApplicationWork(); }

    // Resets what the tests steer by. The server's collected events and the opener's lists are
    // kept, so tests that count them take a starting value or clear them first.
    void init()
    {
        signedIn_ = false;
        currentTrace_.clear();
        log_->clear();
    }

    // Sizes are divided by 1048576 and written with two decimals: 5242880 gives 5.00. The last row
    // makes sure that thousands get no separator.
    void cacheSizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0.00 MB";
        QTest::newRow("one and a half") << qint64(1572864) << "1.50 MB";
        QTest::newRow("five") << qint64(5242880) << "5.00 MB";
        QTest::newRow("no grouping") << qint64(12345) * kMiB << "12345.00 MB";
    }

    void cacheSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SettingsState::cacheSizeText(bytes), text);
    }

    // The rows over a real cache folder: 1 MiB and 1 MiB give 2.00 MB; the
    // clearing shows "Clearing..." from the next turn of the event loop,
    // then the new size.
    void cacheRowsOverARealCacheFolder()
    {
        // Declared before the view, because the sources below capture it by reference and the view
        // may still ask it while being destroyed.
        ZarnKit::ImagePipeline pipeline(ZarnKit::ImagePipeline::Options{
            .cacheDirectory = environment_.cacheHome() + QStringLiteral("/images-test")});
        const QString folder = pipeline.diskFolder();
        writeEntry(folder, 'a', kMiB);
        writeEntry(folder, 'b', kMiB);
        // Not an entry of the cache: not counted.
        writeEntry(folder, 'z', kMiB);

        NavigationState navigation;
        MacSettingsRouter router;
        auto deps = dependencies(navigation, router);
        deps.stateSources.measureDiskCache = [&pipeline] { return pipeline.diskStorageSize(); };
        deps.stateSources.clearDiskCache = [&pipeline] { return pipeline.clearDiskCache(); };
        SettingsView view(std::move(deps), Zarn::MacMenuBarModel::shared(), sidebarEnvironment(), {});
        auto* detail = qobject_cast<Zarn::SettingsRowDetail*>(row(view, QStringLiteral("settings.cache"))->content()->detail());
        QVERIFY(detail);
        // No size is expected before the view is shown; the measured text comes later through the
        // event loop and is waited for.
        QCOMPARE(detail->text(), QString());
        view.show();
        // The folder holds 3 MiB, of which the two valid entries make 2.
        QTRY_COMPARE(detail->text(), QStringLiteral("2.00 MB"));
        QTRY_VERIFY(log_->messages(Platform::LogFlag::info).contains(QStringLiteral("Disk cache size: 2.00 MB")));

        // Starts listening before the click, so neither the start nor the end of the clearing is
        // missed.
        QSignalSpy loading(&view.model().state(), &SettingsState::showCacheLoadingChanged);
        currentTrace_ = QStringLiteral("cacheSettingsRow");
        QTest::mouseClick(row(view, QStringLiteral("settings.cache")), Qt::LeftButton);
        // Read straight after the click: the trace is written during the click itself, unlike the
        // clearing.
        QVERIFY(moment().traced);
        // The clearing is queued: the click has returned before it shows.
        QVERIFY(!view.model().state().showCacheLoading());
        // Exactly one change to true and one back to false, in that order.
        QTRY_COMPARE(loading.size(), 2);
        QCOMPARE(loading.at(0).at(0).toBool(), true);
        QCOMPARE(loading.at(1).at(0).toBool(), false);
        QTRY_COMPARE(detail->text(), QStringLiteral("0.00 MB"));
        // Clearing removes the cache's own entries and leaves other files in the folder alone.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QString(64, QLatin1Char('z'))});
    }

    void clearingShowsClearingUntilTheCacheIsCleared()
    {
        // The clearing takes 200 ms so that its running state can be seen; the measurement answers
        // 3 MiB whatever was cleared.
        SettingsState state(SettingsState::Sources{
            .isAuthenticated = [] { return false; },
            .measureDiskCache = []() -> QCoro::Task<qint64> { co_return 3 * kMiB; },
            .clearDiskCache = []() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(200)); },
        });
        QSignalSpy loading(&state, &SettingsState::showCacheLoadingChanged);
        // Asked for twice on purpose, so that two clearings overlap.
        state.clearCache();
        state.clearCache();
        QTRY_VERIFY(state.showCacheLoading());
        QTRY_COMPARE(state.cacheUsed(), QStringLiteral("3.00 MB"));
        QTRY_VERIFY(!state.showCacheLoading());
        // Not counted: the first clearing to end ends "Clearing...".
        QCOMPARE(loading.size(), 2);
    }

    void aFailedMeasurementShowsADash()
    {
        // The flag is shared with the source, so one and the same state object can first succeed
        // and then fail.
        auto fail = std::make_shared<bool>(false);
        SettingsState state(sources([fail]() -> QCoro::Task<qint64> {
            if (*fail) throw std::runtime_error("the folder is gone");
            co_return 5 * kMiB;
        }));
        state.updateCacheUsed();
        // A known size comes first, so that the dash has to replace a text and not just fill an
        // empty one.
        QTRY_COMPARE(state.cacheUsed(), QStringLiteral("5.00 MB"));
        *fail = true;
        state.updateCacheUsed();
        QTRY_COMPARE(state.cacheUsed(), QStringLiteral("-"));
        // What the exception says ends up in the error log, although the row shows no more than a
        // dash.
        QVERIFY(log_->messages(Platform::LogFlag::error)
                    .contains(QStringLiteral("Image disk cache size error: the folder is gone")));
    }

    // A notification of either kind reads the identity client again.
    void signInNotificationsReadTheClient()
    {
        // The notifications are crossed with the truth: "logged out" is posted while signed in and
        // the reverse. A state that trusted the kind of notification and not the client would come
        // out wrong both times.
        SettingsState state(sources());
        state.refresh();
        QVERIFY(!state.isAuthenticated());
        signedIn_ = true;
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedOut());
        QTRY_VERIFY(state.isAuthenticated());
        signedIn_ = false;
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedIn());
        QTRY_VERIFY(!state.isAuthenticated());
    }

    // The first three columns are the situation before the request, the rest what is expected
    // after it. Signed out, "login" clears the pane and opens the sheet; signed in, it selects the
    // account pane instead.
    void routerRequests_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("sheetBefore");
        QTest::addColumn<std::optional<SettingsPane>>("paneBefore");
        QTest::addColumn<Route>("route");
        QTest::addColumn<std::optional<SettingsPane>>("pane");
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<Column>("column");
        QTest::newRow("login signed out") << false << false << pane("about") << Route::login << pane("") << true
                                          << Column::sidebar;
        QTest::newRow("login signed in closes the sheet")
            << true << true << pane("") << Route::login << pane("account") << false << Column::detail;
        QTest::newRow("about closes the sheet")
            << false << true << pane("diagnostics") << Route::about << pane("about") << false << Column::detail;
        QTest::newRow("root changes nothing")
            << false << true << pane("appearance") << Route::root << pane("appearance") << true << Column::detail;
    }

    void routerRequests()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, sheetBefore);
        QFETCH(std::optional<SettingsPane>, paneBefore);
        QFETCH(Route, route);
        // From here on `pane` is the fetched column and hides the helper of the same name.
        QFETCH(std::optional<SettingsPane>, pane);
        QFETCH(bool, sheet);
        QFETCH(Column, column);
        NavigationState navigation;
        MacSettingsRouter router;
        SettingsViewModel model(dependencies(navigation, router));
        // The pane is chosen before the page is pushed, because choosing a pane empties the stack.
        if (paneBefore) model.showPane(*paneBefore);
        model.setShowAccountLogin(sheetBefore);
        // The push also makes the detail column the preferred one, so the signed-out login has a
        // visible way back to the sidebar column.
        navigation.navigate(NavigationDestination::releaseNotes());
        // Changed after the model was made and without a notification, so handling the request has
        // to read the sign-in state afresh.
        signedIn_ = signedIn;

        router.post(route);
        QCOMPARE(model.selectedPane(), pane);
        QCOMPARE(model.showAccountLogin(), sheet);
        QCOMPARE(model.preferredCompactColumn(), column);
        // Any route but root empties the stack, also when it opens the sheet.
        QCOMPARE(navigation.path().isEmpty(), route != Route::root);
    }

    // Each request has its own id, so the same route twice is handled twice;
    // the request there when the model is made is handled at once.
    void equalRequestsAreBothHandled()
    {
        NavigationState navigation;
        MacSettingsRouter router;
        // Posted before there is a model, which must pick it up while it is being constructed.
        router.post(Route::about);
        SettingsViewModel model(dependencies(navigation, router));
        QCOMPARE(model.selectedPane(), SettingsPane::about);
        // Moves away first; if the pane were still About, a request that was ignored would look
        // the same as one that was handled.
        model.showPane(SettingsPane::diagnostics);
        router.post(Route::about);
        QCOMPARE(model.selectedPane(), SettingsPane::about);
        model.showPane(SettingsPane::diagnostics);
        router.post(Route::about);
        QCOMPARE(model.selectedPane(), SettingsPane::about);
    }

    // Signing out closes the account pane alone: another pane stays selected and the detail column
    // stays preferred.
    void signingOut_data()
    {
        QTest::addColumn<SettingsPane>("shown");
        QTest::addColumn<std::optional<SettingsPane>>("after");
        QTest::addColumn<Column>("column");
        QTest::newRow("account pane") << SettingsPane::account << pane("") << Column::sidebar;
        QTest::newRow("another pane") << SettingsPane::about << pane("about") << Column::detail;
    }

    // Starts signed in and waits for the state to know it, so that the later notification is a
    // real change from signed in to signed out.
    void signingOut()
    {
        QFETCH(SettingsPane, shown);
        QFETCH(std::optional<SettingsPane>, after);
        QFETCH(Column, column);
        signedIn_ = true;
        NavigationState navigation;
        MacSettingsRouter router;
        SettingsView view(dependencies(navigation, router), Zarn::MacMenuBarModel::shared(), sidebarEnvironment(), {});
        view.show();
        QTRY_VERIFY(view.model().state().isAuthenticated());
        view.model().showPane(shown);
        signedIn_ = false;
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedOut());
        QTRY_VERIFY(!view.model().state().isAuthenticated());
        QCOMPARE(view.model().selectedPane(), after);
        QCOMPARE(view.model().preferredCompactColumn(), column);
        // With no pane selected the detail column shows the AirplaneWindow, and with a pane it
        // must not.
        QCOMPARE(bool(qobject_cast<Zarn::AirplaneWindow*>(view.paneView())), !after.has_value());
    }

    // Another pane removes the pushed pages; a push prefers the detail column,
    // popping back changes nothing.
    void panesAndTheStack()
    {
        // Walks one model through a series of steps, each starting from the state that the last
        // one left.
        NavigationState navigation;
        MacSettingsRouter router;
        SettingsViewModel model(dependencies(navigation, router));
        QCOMPARE(model.preferredCompactColumn(), Column::sidebar);
        QCOMPARE(model.columnVisibility(), SettingsViewModel::ColumnVisibility::all);
        navigation.navigate(NavigationDestination::releaseNotes());
        QCOMPARE(model.preferredCompactColumn(), Column::detail);
        model.showPane(SettingsPane::randomHistory);
        QVERIFY(navigation.path().isEmpty());
        navigation.navigate(NavigationDestination::releaseNotes());
        // The sheet is already open here, so the login request has nothing new to open, yet it
        // must still empty the stack and prefer the sidebar.
        model.setShowAccountLogin(true);
        router.post(Route::login);
        QVERIFY(navigation.path().isEmpty());
        QCOMPARE(model.preferredCompactColumn(), Column::sidebar);
        navigation.navigate(NavigationDestination::releaseNotes());
        // Empties the stack as going back would; the column must stay on the detail and not jump
        // to the sidebar.
        navigation.setPath({});
        QCOMPARE(model.preferredCompactColumn(), Column::detail);
    }

    // The window opens on the window shade; every pane row shows its pane's
    // real screen (the favourites also while signed out); no row selects the
    // debug pane.
    void paneRows_data()
    {
        // The account row appears signed in only, since signed out it opens the sheet and selects
        // no pane; theSignedOutAccountRowOpensTheSheet covers that.
        QTest::addColumn<QString>("rowName");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<SettingsPane>("shown");
        QTest::addColumn<QString>("screenClass");
        QTest::newRow("account") << "settings.account" << true << SettingsPane::account << "Zarn::AccountView";
        QTest::newRow("favorites") << "settings.favorites" << false << SettingsPane::favorites << "Zarn::FavoritesView";
        QTest::newRow("favorites, signed in") << "settings.favorites" << true << SettingsPane::favorites
                                              << "Zarn::FavoritesView";
        QTest::newRow("random history") << "settings.randomHistory" << false << SettingsPane::randomHistory
                                        << "Zarn::MacRandomHistoryView";
        QTest::newRow("appearance") << "settings.appearance" << false << SettingsPane::appearance
                                    << "Zarn::AppearanceSettingsView";
        QTest::newRow("automatic change") << "settings.automation" << false << SettingsPane::wallpaperAutomation
                                          << "Zarn::WallpaperAutomationSettingsView";
        QTest::newRow("diagnostics") << "settings.diagnostics" << false << SettingsPane::diagnostics
                                     << "Zarn::DiagnosticsView";
        QTest::newRow("about") << "settings.about" << false << SettingsPane::about << "Zarn::AboutView";
    }

    // Begins with the state before any click: no pane, and a splitter whose columns cannot be
    // dragged shut. The click must then take effect at once, with no wait in between.
    void paneRows()
    {
        QFETCH(QString, rowName);
        QFETCH(bool, signedIn);
        QFETCH(SettingsPane, shown);
        QFETCH(QString, screenClass);
        signedIn_ = signedIn;
        NavigationState navigation;
        MacSettingsRouter router;
        const std::unique_ptr<SettingsView> shownView = showView(navigation, router);
        QVERIFY(shownView);
        SettingsView& view = *shownView;
        QVERIFY(qobject_cast<Zarn::AirplaneWindow*>(view.paneView()));
        QVERIFY(!view.model().selectedPane());
        QVERIFY(!view.splitter()->childrenCollapsible());
        QCOMPARE(view.model().state().isAuthenticated(), signedIn);

        QTest::mouseClick(row(view, rowName), Qt::LeftButton);
        QCOMPARE(view.model().selectedPane(), shown);
        // Compared by class name, namespace included, so the test needs no header for each screen.
        // A renamed screen class has to be renamed in the data too.
        QCOMPARE(QString::fromLatin1(view.paneView()->metaObject()->className()), screenClass);
        QCOMPARE(view.detail()->pages()->currentWidget()->findChild<QWidget*>(QStringLiteral("placeholderScreen")),
                 nullptr);
        QVERIFY(!view.loginSheet());
    }

    // As a user goes and comes back: a pane row, then a click that pushes a
    // page, which has a back button in its title row; its click shows the
    // same pane again, which has none. The favourite comes from the
    // program's own store, its thumbnail and record from the catalogue.
    void pushedPagesLeadBack_data()
    {
        // `opener` is the object name of what is clicked to push a page: for About the link
        // itself, for the favourites the grid that holds the thumbnail.
        QTest::addColumn<QString>("rowName");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("pushedClass");
        QTest::newRow("About, What's New") << "settings.about" << "about.releaseNotes" << "Zarn::ReleaseNotesView";
        QTest::newRow("favourites, detail") << "settings.favorites" << "favorites.grid" << "Zarn::WallpaperDetailView";
    }

    // The favourite is added before the view exists, so the grid finds it when it first loads.
    // Both data rows do this in the same store, so on the second it may already be there; the
    // result is not looked at.
    void pushedPagesLeadBack()
    {
        QFETCH(QString, rowName);
        QFETCH(QString, opener);
        QFETCH(QString, pushedClass);
        constexpr qint64 kWallpaper = 1001;
        (void)Platform::waitFor(ZarnKit::FavoriteDataActor::shared().addFavorite(
            kWallpaper, ZarnTesting::imageURL(catalogue_->server().serverURL(), kWallpaper, QSize(640, 360)),
            std::nullopt));
        NavigationState navigation;
        MacSettingsRouter router;
        const std::unique_ptr<SettingsView> shownView = showView(navigation, router);
        QVERIFY(shownView);
        SettingsView& view = *shownView;
        // Null when the page has no back button, which is what a pane at the root of the stack
        // must give.
        const auto backOf = [](QWidget* page) { return page->findChild<QAbstractButton*>(QStringLiteral("navigationBack")); };

        QTest::mouseClick(row(view, rowName), Qt::LeftButton);
        // Kept for the comparison at the end: going back must show this very widget, not a new one
        // of the same class.
        QWidget* pane = view.paneView();
        QVERIFY(!backOf(pane));
        QWidget* target = nullptr;
        // The condition assigns `target` anew at each poll, so it holds the widget found last. The
        // long limit is for content that comes from the server.
        QTRY_VERIFY_WITH_TIMEOUT((target = pane->findChild<QWidget*>(opener)) && target->isVisible(), 20000);
        // A favourite is a thumbnail in the grid.
        if (auto* grid = qobject_cast<ZarnUI::AutoGridView*>(target))
            QTRY_VERIFY_WITH_TIMEOUT((target = grid->findChild<Zarn::WallpaperImageView*>()), 20000);
        saveScreenshot(view, rowName + QStringLiteral("-root"));
        QTest::mouseClick(target, Qt::LeftButton);
        // The push happens within the click; exactly one page may be on the stack.
        QCOMPARE(navigation.path().size(), 1);
        QWidget* pushed = view.detail()->pages()->currentWidget();
        QCOMPARE(QString::fromLatin1(pushed->metaObject()->className()), pushedClass);
        // Applies to the favourites row alone: the page must be for the wallpaper that was
        // clicked.
        if (auto* detailPage = qobject_cast<Zarn::WallpaperDetailView*>(pushed))
            QCOMPARE(detailPage->wallpaperId(), kWallpaper);
        QAbstractButton* back = backOf(pushed);
        QVERIFY(back);
        // The button exists as soon as the page does, but may become visible a little later, and a
        // click needs it visible.
        QTRY_VERIFY(back->isVisible());
        saveScreenshot(view, rowName + QStringLiteral("-pushed"));

        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(navigation.path().isEmpty());
        QCOMPARE(view.paneView(), pane);
        QTRY_VERIFY(pane->isVisible());
        QVERIFY(!backOf(pane));
    }

    // Every pane and every route of the detail column is a real screen (the
    // routes without one give the empty page).
    void everyPaneAndRouteIsARealScreen()
    {
        // Parent of every screen made below, so they are all destroyed with it. It is not shown:
        // the test is about which screens are built, and the ids in the routes need not name real
        // records.
        QWidget host;
        const Zarn::ScreenContext context;
        QList<QWidget*> screens;
        // No pane at all counts as a case of its own.
        screens << SettingsView::paneRoot(std::nullopt, context, &host);
        for (SettingsPane each : Zarn::allSettingsPanes()) screens << SettingsView::paneRoot(each, context, &host);
        const Zarn::OpenWallpaperOptions options;
        for (const NavigationDestination& route :
             {NavigationDestination::automation(), NavigationDestination::downloadOptions(),
              NavigationDestination::widgetSettings(), NavigationDestination::widgets(),
              NavigationDestination::favorites(), NavigationDestination::randomHistory(),
              NavigationDestination::account(), NavigationDestination::about(), NavigationDestination::diagnostics(),
              NavigationDestination::releaseNotes(), NavigationDestination::progressWallpaper(),
              NavigationDestination::todayWallpapers(), NavigationDestination::collections(),
              NavigationDestination::wallpaperDetail(7, options),
              NavigationDestination::tagDetail(3, QStringLiteral("Sea"), 10,
                                               ZarnKit::ZarnAnalytics::ViewTagDetailFrom{
                                                   ZarnKit::ZarnAnalytics::ViewTagDetailFrom::Tags{"home"}}),
              NavigationDestination::collectionDetail(QStringLiteral("c1"),
                                                      ZarnKit::ZarnAnalytics::ViewCollectionDetailFrom::explore),
              NavigationDestination::none()})
            screens << Zarn::destinationView(route, context, &host);
        for (QWidget* screen : std::as_const(screens)) {
            QVERIFY(screen);
            // Checked on the screen itself as well, because findChild() searches descendants only.
            QCOMPARE(screen->objectName() == QStringLiteral("placeholderScreen"), false);
            QCOMPARE(screen->findChild<QWidget*>(QStringLiteral("placeholderScreen")), nullptr);
        }
    }

    // Signed out, the account row opens the sign-in sheet over the pane that shows.
    void theSignedOutAccountRowOpensTheSheet()
    {
        NavigationState navigation;
        MacSettingsRouter router;
        SettingsView view(dependencies(navigation, router), Zarn::MacMenuBarModel::shared(), sidebarEnvironment(), {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A pane is selected first, to see that opening the sheet leaves it alone.
        view.model().showPane(SettingsPane::diagnostics);
        QTest::mouseClick(row(view, QStringLiteral("settings.account")), Qt::LeftButton);
        QVERIFY(view.model().showAccountLogin());
        QVERIFY(view.loginSheet());
        QCOMPARE(view.model().selectedPane(), SettingsPane::diagnostics);
        // Dismissing the dialog has to reset the model's flag too, or the next click would find
        // the sheet already marked as open.
        view.loginSheet()->reject();
        QTRY_VERIFY(!view.model().showAccountLogin());
    }

    // Trace, then event, then action: at the moment each row acts its trace
    // line is written and its event queued; the event reaches the collector.
    void actionRows_data()
    {
        // Rows without an event expect an empty queue, rows without a link are not checked for
        // one. The expected addresses come from the build settings, so the test holds for any
        // configured site.
        QTest::addColumn<QString>("rowName");
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("link");
        QTest::newRow("random") << "settings.random" << "randomActionSettingsRow" << "" << "";
        QTest::newRow("rate") << "settings.rate" << "rateSettingsRow" << "rate" << "";
        QTest::newRow("faq") << "settings.faq" << "faqSettingsRow" << "faq"
                             << Platform::BuildSettings::websitePage(QStringLiteral("/docs/faq/")).toString();
        QTest::newRow("feedback") << "settings.feedback" << "feedbackSettingsRow" << "feedback"
                                  << QStringLiteral("mailto:") + Platform::BuildSettings::feedbackEmail();
        QTest::newRow("submit") << "settings.submitWallpapers" << "submitWallpapersSettingsRow" << ""
                                << Platform::BuildSettings::websitePage(QStringLiteral("/submit-wallpapers")).toString();
    }

    // The order is proved from inside the action: the callbacks take their snapshot at the moment
    // they are called, when trace and event must already be there.
    void actionRows()
    {
        QFETCH(QString, rowName);
        QFETCH(QString, trace);
        QFETCH(QString, event);
        QFETCH(QString, link);
        NavigationState navigation;
        MacSettingsRouter router;
        SettingsView view(dependencies(navigation, router), Zarn::MacMenuBarModel::shared(), sidebarEnvironment(), {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Earlier events have left; none arrives later.
        QVERIFY(QTest::qWaitFor([] { return Platform::AnalyticsService::shared().queuedEventCount() == 0; }, 20000));
        // The server keeps events from earlier tests, so the check at the end is for one more than
        // the number so far.
        const qsizetype before = event.isEmpty() ? 0 : collected(event, 0);
        opener_->handedOver.clear();
        opener_->moments.clear();
        reviews_.clear();
        randomWallpapers_.clear();
        // Set before the click, since the snapshot is taken during it.
        currentTrace_ = trace;

        QTest::mouseClick(row(view, rowName), Qt::LeftButton);
        // Whichever way the row acts, the three lists together must hold exactly one moment.
        QList<ActionMoment> moments = opener_->moments + reviews_ + randomWallpapers_;
        QCOMPARE(moments.size(), 1);
        QVERIFY2(moments.first().traced, qPrintable(log_->messages(Platform::LogFlag::info).join(QLatin1Char('\n'))));
        // The queue was empty before the click, so a 1 here is this row's event, queued but not
        // yet sent. An event queued after the action would give 0.
        QCOMPARE(moments.first().queuedEvents, std::size_t(event.isEmpty() ? 0 : 1));
        if (!link.isEmpty()) QCOMPARE(opener_->handedOver, QList<QUrl>{QUrl(link)});
        if (!event.isEmpty()) QCOMPARE(collected(event, before + 1), before + 1);
        // Action rows do something but lead nowhere, so the selection stays empty.
        QCOMPARE(view.model().selectedPane(), std::nullopt);
    }

    // Run alone with a site address that forms no link (see CMakeLists.txt):
    // "FAQ" still sends its event and neither page row opens anything.
    void aBadSiteAddressOpensNothing()
    {
        // Skipped in the normal run, where the site address does form links and the expectations
        // below would not hold.
        if (qEnvironmentVariableIsEmpty("ZARN_TEST_BAD_SITE")) QSKIP("needs a bad ZARN_WEBSITE_URL");
        QVERIFY(!Zarn::SettingsSidebarActions::submissionPage());
        NavigationState navigation;
        MacSettingsRouter router;
        SettingsView view(dependencies(navigation, router), Zarn::MacMenuBarModel::shared(), sidebarEnvironment(), {});
        view.show();
        opener_->handedOver.clear();
        QTest::mouseClick(row(view, QStringLiteral("settings.faq")), Qt::LeftButton);
        QTest::mouseClick(row(view, QStringLiteral("settings.submitWallpapers")), Qt::LeftButton);
        QCOMPARE(opener_->handedOver, QList<QUrl>{});
        // Counts from zero, which works because this test runs alone in its process: a single FAQ
        // event, sent although no page could be opened.
        QCOMPARE(collected(QStringLiteral("faq"), 1), 1);
        // Both rows leave their trace as usual, so the missing link stops the opening and nothing
        // before it.
        QVERIFY(hasTrace(QStringLiteral("faqSettingsRow")));
        QVERIFY(hasTrace(QStringLiteral("submitWallpapersSettingsRow")));
    }
};

ZARN_TEST_MAIN(SettingsViewTest)
#include "tst_SettingsView.moc"

// Navigation state, routes and the stack that shows them, on Qt's offscreen platform.
#include "Zarn/Mac/WallpaperDetailView.h"
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/DestinationView.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/SafariView.h"

#include "ZarnKit/AppConfig.h"

#include "Velmora/App.h"

#include "Platform/ApplicationLifetime.h"
#include "Platform/Keychain.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingLinkOpener.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

using Zarn::CustomNavigationStack;
using Zarn::NavigationDestination;
using Zarn::NavigationState;
using Zarn::OpenWallpaperOptions;
using ZarnKit::ZarnAnalytics;

// Checks how writes to a NavigationState change its path or its presentation and signal it, and
// how a CustomNavigationStack turns that state into stacked pages and a sheet. Many tests write to
// the state and then look at the widgets, through the Stack helper that ties the two together; the
// back, dismiss and sheet tests act on the widgets and read the state again. With the root always
// at the bottom, a path of n routes means n + 1 pages. initTestCase has to set up the program
// before any page is built. The metatype declaration lets routes travel through the QVariant cells
// of the data tables.
Q_DECLARE_METATYPE(Zarn::NavigationDestination)

namespace {

using RecordingOpener = ZarnTest::RecordingLinkOpener;

// The empty braces leave the initial action at its default, which the "initial action" row relies
// on to differ from saveImage.
OpenWallpaperOptions optionsFrom(ZarnAnalytics::ViewWallpaperFrom from) { return OpenWallpaperOptions{from, {}}; }
const OpenWallpaperOptions kFavorites = optionsFrom({ZarnAnalytics::ViewWallpaperFrom::Simple::favorites});

// Because the options default to the same kFavorites, two calls with one id give equal routes:
// detail(7) matches detail(7), and a table row can vary just the part it is about.
NavigationDestination detail(qint64 id, OpenWallpaperOptions options = kFavorites)
{
    return NavigationDestination::wallpaperDetail(id, std::move(options));
}

NavigationDestination web(const char* url) { return NavigationDestination::webView(QUrl(QString::fromLatin1(url))); }

// Passed to the stack as the maker of its bottom page. The object name is how the tests recognise
// the root, and the page has no label, so a search for one inside it comes back null.
QWidget* rootPage(const Zarn::ScreenContext&, QWidget* parent)
{
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("root"));
    return root;
}

// Takes the first label found at any depth. A page without one gives a null string, so the
// comparison in the calling test fails instead of dereferencing null.
QString shownText(QWidget* page)
{
    const auto* label = page->findChild<QLabel*>();
    return label ? label->text() : QString();
}

// A shown stack over a state the test owns. The state is held by reference, so declare it before
// the Stack: locals are destroyed in reverse, and the widget then goes first.
struct Stack {
    explicit Stack(NavigationState& state)
        : opener(std::make_shared<RecordingOpener>()), widget(state, rootPage, contextWithOpener(opener))
    {
        // Sized and shown at once, since the tests go on to check isVisible(), compare geometry
        // and wait for an active window.
        widget.resize(800, 700);
        widget.show();
    }
    // Static because it runs in the constructor's initialiser list, before the widget member
    // exists. The rest of the context stays at its defaults.
    static Zarn::ScreenContext contextWithOpener(std::shared_ptr<Platform::LinkOpener> opener)
    {
        Zarn::ScreenContext context;
        context.linkOpener = std::move(opener);
        return context;
    }
    QWidget* top() const { return widget.pages()->currentWidget(); }

    // Must stay above widget: members are initialised in declaration order, and the widget's
    // initialiser reads this pointer. It is shared so that the test can still read what was handed
    // over to it.
    std::shared_ptr<RecordingOpener> opener;
    CustomNavigationStack widget;
};

}  // namespace

// Qt Test runs initTestCase first and cleanupTestCase last, and calls a slot ending in _data to
// fill the rows for the slot named without that ending. The tests make their own NavigationState;
// what they have in common is the program setup and the default state.
class NavigationTest : public QObject {
    Q_OBJECT

    // A pushed detail page loads its wallpaper from the local catalogue; the
    // account route's pane reads the sign-in manager, which needs the program
    // set up. The program's stores stay in the test's own folders and its
    // keychain in memory.
    ZarnTest::TestEnvironment environment_;
    // Made in initTestCase instead of with the object, so that it comes after the program's setup.
    // Declared after environment_, it is destroyed before it.
    std::unique_ptr<ZarnTest::CatalogueFixture> catalogue_;

private slots:
    // As the program does when it quits: requests still in flight end.
    void cleanupTestCase() { Platform::endApplicationWork(); }

    void initTestCase()
    {
        // The in-memory keychain goes in before setup(), so that nothing in setup can run against
        // the default one.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
        catalogue_ = std::make_unique<ZarnTest::CatalogueFixture>();
    }

    // The unequal rows mostly differ in a single part of the route, so a failing row names the
    // part that the comparison ignores.
    void routesAreEqualOnlyWithEqualPayloads_data()
    {
        QTest::addColumn<NavigationDestination>("a");
        QTest::addColumn<NavigationDestination>("b");
        QTest::addColumn<bool>("equal");
        const auto fromTag = ZarnAnalytics::ViewTagDetailFrom{ZarnAnalytics::ViewTagDetailFrom::Tags{"home"}};
        QTest::newRow("same detail") << detail(7) << detail(7) << true;
        QTest::newRow("other wallpaper") << detail(7) << detail(8) << false;
        QTest::newRow("other origin")
            << detail(7) << detail(7, optionsFrom({ZarnAnalytics::ViewWallpaperFrom::Tags{"3"}})) << false;
        // Both origins are the same alternative, Tags, and differ just in the string inside, "3"
        // against "4". Comparing the kind of origin alone would wrongly call them equal.
        QTest::newRow("other origin payload")
            << detail(7, optionsFrom({ZarnAnalytics::ViewWallpaperFrom::Tags{"3"}}))
            << detail(7, optionsFrom({ZarnAnalytics::ViewWallpaperFrom::Tags{"4"}})) << false;
        QTest::newRow("initial action")
            << detail(7) << detail(7, {kFavorites.from, Zarn::WallpaperInitialAction::saveImage}) << false;
        QTest::newRow("tag featured count") << NavigationDestination::tagDetail(3, "Sea", 10, fromTag)
                                            << NavigationDestination::tagDetail(3, "Sea", 11, fromTag) << false;
        QTest::newRow("collection origin")
            << NavigationDestination::collectionDetail("c1", ZarnAnalytics::ViewCollectionDetailFrom::explore)
            << NavigationDestination::collectionDetail("c1", ZarnAnalytics::ViewCollectionDetailFrom::urlScheme)
            << false;
        QTest::newRow("web address") << web("https://example.com/a") << web("https://example.com/b") << false;
        QTest::newRow("cases without payload") << NavigationDestination::about() << NavigationDestination::about()
                                               << true;
        QTest::newRow("different cases") << NavigationDestination::widgets() << NavigationDestination::automation()
                                         << false;
        QTest::newRow("default is none") << NavigationDestination() << NavigationDestination::none() << true;
    }

    void routesAreEqualOnlyWithEqualPayloads()
    {
        QFETCH(NavigationDestination, a);
        QFETCH(NavigationDestination, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Hashes are compared for equal routes only. Unequal routes may share a hash, so requiring
        // different ones would be wrong.
        if (equal) QCOMPARE(qHash(a), qHash(b));
    }

    void navigateNoneChangesNothing()
    {
        NavigationState state;
        state.navigate(NavigationDestination::about());
        // The spies start after the first push, so its signal is not counted.
        QSignalSpy path(&state, &NavigationState::pathChanged);
        QSignalSpy presentation(&state, &NavigationState::presentationChanged);
        state.navigate(NavigationDestination::none());
        QCOMPARE(state.path().size(), 1);
        QVERIFY(!state.presentation());
        // Counts cannot be negative, so a sum of zero means that neither signal was sent.
        QCOMPARE(path.count() + presentation.count(), 0);
    }

    // Pushing differs from setPath(), which stays silent for an equal path: the second detail(7)
    // adds an entry and sends a signal, giving three entries and three signals.
    void everyPushNotifiesEvenTheSameRoute()
    {
        NavigationState state;
        QSignalSpy path(&state, &NavigationState::pathChanged);
        state.navigate(detail(7));
        state.navigate(detail(7));
        state.navigate(NavigationDestination::automation());
        // The extra parentheses keep the commas in the braces from being read as further macro
        // arguments.
        QCOMPARE(state.path(), (NavigationState::Path{detail(7), detail(7), NavigationDestination::automation()}));
        QCOMPARE(path.count(), 3);
    }

    // A presentation is replaced, not queued. The first address signals once, the same address
    // again adds nothing, and a different one brings the count to 2, while the path keeps its
    // single route.
    void webViewIsPresentedNotPushed()
    {
        NavigationState state;
        state.navigate(NavigationDestination::about());
        QSignalSpy path(&state, &NavigationState::pathChanged);
        QSignalSpy presentation(&state, &NavigationState::presentationChanged);
        state.navigate(web("https://example.com/"));
        state.navigate(web("https://example.com/"));
        QCOMPARE(presentation.count(), 1);
        state.navigate(web("https://example.com/other"));
        QCOMPARE(presentation.count(), 2);
        QCOMPARE(state.presentation(), web("https://example.com/other"));
        QCOMPARE(state.path(), NavigationState::Path{NavigationDestination::about()});
        QCOMPARE(path.count(), 0);
    }

    void equalWritesNotifyNobody()
    {
        NavigationState state;
        QSignalSpy path(&state, &NavigationState::pathChanged);
        QSignalSpy presentation(&state, &NavigationState::presentationChanged);
        // A new state already has an empty path and no presentation, so these two writes change
        // nothing.
        state.setPath({});
        state.setPresentation(std::nullopt);
        QCOMPARE(path.count() + presentation.count(), 0);
        state.setPath({detail(1)});
        state.setPath({detail(1)});
        QCOMPARE(path.count(), 1);
    }

    void outsideEveryStackTheStateIsShared()
    {
        // Compares addresses, not contents: both calls must return the same object.
        QCOMPARE(&NavigationState::environmentDefault(), &NavigationState::environmentDefault());
        const Zarn::ScreenContext first, second;
        QCOMPARE(first.navigationState.data(), second.navigationState.data());
        QCOMPARE(first.navigationState.data(), &NavigationState::environmentDefault());
    }

    void stackShowsTheTopOfThePath()
    {
        NavigationState state;
        Stack stack(state);
        QCOMPARE(stack.widget.pages()->count(), 1);
        QCOMPARE(stack.top()->objectName(), QStringLiteral("root"));

        state.navigate(NavigationDestination::favorites());
        state.navigate(detail(42));
        QCOMPARE(stack.widget.pages()->count(), 3);
        const auto* detailPage = qobject_cast<Zarn::WallpaperDetailView*>(stack.top());
        QVERIFY(detailPage);
        QCOMPARE(detailPage->wallpaperId(), 42);
        // Page 0 is the root, so the route at index i of the path is on page i + 1. Favorites is
        // route 0 and therefore page 1.
        QWidget* favorites = stack.widget.pages()->widget(1);
        QCOMPARE(favorites->windowTitle(), QStringLiteral("My Favorites"));

        // The same route again is a new page with its own state.
        state.navigate(detail(42));
        // Three routes, favorites and detail(42) twice, plus the root make four pages. Page 2 is
        // the earlier detail page, which the new one must not reuse.
        QCOMPARE(stack.widget.pages()->count(), 4);
        QVERIFY(stack.top() != stack.widget.pages()->widget(2));

        // Popping keeps the pages below.
        state.setPath(state.path().first(1));
        // Keeping one of the three routes takes the pages from 4 to 2. The pointer comparison that
        // follows shows that the favorites page was kept and not built again.
        QCOMPARE(stack.widget.pages()->count(), 2);
        QCOMPARE(stack.top(), favorites);
        state.setPath({});
        QCOMPARE(stack.top()->objectName(), QStringLiteral("root"));
    }

    void routesWithoutAScreenShowAnEmptyPage_data()
    {
        QTest::addColumn<NavigationDestination>("route");
        QTest::newRow("automation") << NavigationDestination::automation();
        QTest::newRow("downloadOptions") << NavigationDestination::downloadOptions();
        QTest::newRow("widgetSettings") << NavigationDestination::widgetSettings();
        QTest::newRow("widgets") << NavigationDestination::widgets();
        QTest::newRow("progressWallpaper") << NavigationDestination::progressWallpaper();
    }

    void routesWithoutAScreenShowAnEmptyPage()
    {
        QFETCH(NavigationDestination, route);
        NavigationState state;
        Stack stack(state);
        state.navigate(route);
        QCOMPARE(state.path().size(), 1);
        QCOMPARE(stack.widget.pages()->count(), 2);
        QCOMPARE(stack.top()->objectName(), QStringLiteral("emptyPage"));
        // Nothing but the way back.
        const QList<QWidget*> shown = stack.top()->findChildren<QWidget*>();
        // findChildren searches at every depth, so a count of one also rules out widgets nested
        // inside others.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->objectName(), QStringLiteral("navigationBack"));
    }

    // Every pushed page has one back button, at the start of its title row
    // when it has a title; the root has none. A press pops one route.
    void pushedPagesHaveABackButton_data()
    {
        // Rows with titled set to false skip the title row checks but still need exactly one
        // working back button.
        QTest::addColumn<NavigationDestination>("route");
        QTest::addColumn<bool>("titled");
        const auto tags = ZarnAnalytics::ViewTagDetailFrom{ZarnAnalytics::ViewTagDetailFrom::Tags{"home"}};
        QTest::newRow("favorites") << NavigationDestination::favorites() << true;
        QTest::newRow("randomHistory") << NavigationDestination::randomHistory() << false;
        QTest::newRow("account") << NavigationDestination::account() << true;
        QTest::newRow("about") << NavigationDestination::about() << true;
        QTest::newRow("diagnostics") << NavigationDestination::diagnostics() << true;
        QTest::newRow("releaseNotes") << NavigationDestination::releaseNotes() << true;
        QTest::newRow("todayWallpapers") << NavigationDestination::todayWallpapers() << true;
        QTest::newRow("collections") << NavigationDestination::collections() << true;
        QTest::newRow("wallpaperDetail") << detail(1001) << true;
        QTest::newRow("tagDetail") << NavigationDestination::tagDetail(3, QStringLiteral("Sea"), 10, tags) << true;
        QTest::newRow("collectionDetail")
            << NavigationDestination::collectionDetail(QStringLiteral("c1"),
                                                       ZarnAnalytics::ViewCollectionDetailFrom::explore)
            << true;
        QTest::newRow("automation") << NavigationDestination::automation() << false;
    }

    void pushedPagesHaveABackButton()
    {
        QFETCH(NavigationDestination, route);
        QFETCH(bool, titled);
        NavigationState state;
        Stack stack(state);
        QCOMPARE(stack.top()->findChild<QAbstractButton*>(QStringLiteral("navigationBack")), nullptr);
        // Leaves a route below the one under test, so that a single pop can be told from a cleared
        // path. For the "about" row the path goes from two equal routes to one.
        state.navigate(NavigationDestination::about());
        state.navigate(route);
        QWidget* page = stack.top();
        const QList<QAbstractButton*> backs = page->findChildren<QAbstractButton*>(QStringLiteral("navigationBack"));
        QCOMPARE(backs.size(), 1);
        QAbstractButton* back = backs.first();
        // Retried because layout and showing may need the event loop to run first.
        QTRY_VERIFY(back->isVisible());
        if (titled) {
            auto* title = page->findChild<QLabel*>(QStringLiteral("screenTitle"));
            QVERIFY(title);
            // geometry() is relative to the parent, so the position checks below mean something
            // only when both widgets share one.
            QCOMPARE(back->parentWidget(), title->parentWidget());
            // Vertical centres may be up to 2 pixels apart, which leaves room for rounding when
            // heights differ.
            QTRY_VERIFY(qAbs(back->geometry().center().y() - title->geometry().center().y()) <= 2);
            QVERIFY(back->geometry().right() < title->geometry().left());
        }
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(state.path(), NavigationState::Path{NavigationDestination::about()});
        QCOMPARE(stack.widget.pages()->count(), 2);
    }

    // Alt+Left and the mouse's back button over any part of a page pop one
    // route; on the root they do nothing.
    void backByKeyAndMouse_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Alt+Left") << true;
        QTest::newRow("mouse back button") << false;
    }

    void backByKeyAndMouse()
    {
        QFETCH(bool, byKey);
        NavigationState state;
        Stack stack(state);
        stack.widget.activateWindow();
        // Key clicks are sent after the window is active, since shortcut handling in Qt depends on
        // the active window.
        QVERIFY(QTest::qWaitForWindowActive(&stack.widget));
        // Looks up the top page on each call, because the previous call has changed it. The event
        // goes to a label inside the page where there is one, so going back has to work from a
        // child widget; the root has no label and receives it directly.
        const auto goBack = [&] {
            QWidget* inside = stack.top()->findChild<QLabel*>();
            if (!inside) inside = stack.top();
            if (byKey)
                QTest::keyClick(inside, Qt::Key_Left, Qt::AltModifier);
            else
                QTest::mouseClick(inside, Qt::BackButton);
        };
        state.navigate(NavigationDestination::about());
        state.navigate(NavigationDestination::releaseNotes());
        goBack();
        QCOMPARE(state.path(), NavigationState::Path{NavigationDestination::about()});
        goBack();
        QVERIFY(state.path().isEmpty());
        QCOMPARE(stack.top()->objectName(), QStringLiteral("root"));
        // The path is already empty here, so this third attempt checks that the root stays put.
        goBack();
        QVERIFY(state.path().isEmpty());
    }

    void screensRouteThroughTheirStack()
    {
        NavigationState state;
        Stack stack(state);
        const auto log = ZarnTest::LogCapture::install();
        stack.widget.rootContext().openWallpaper(5, kFavorites);
        // Context 0 belongs to the first route of the path, so this line needs the push made by
        // the root's context just before it.
        stack.widget.routeContext(0).openWallpaper(6, kFavorites);
        QCOMPARE(state.path(), (NavigationState::Path{detail(5), detail(6)}));
        QCOMPARE(log->count(Platform::LogFlag::info, QStringLiteral("Show wallpaper detail with id: 5")), 1);
        QCOMPARE(stack.widget.rootContext().navigationState.data(), &state);

        // The path is now 5, 6, about. Dismissing from route 1 removes 6 and the about page above
        // it and leaves 5.
        state.navigate(NavigationDestination::about());
        // A page's dismiss pops its own route and those above it; the root's does nothing.
        stack.widget.routeContext(1).dismiss();
        QCOMPARE(state.path(), NavigationState::Path{detail(5)});
        stack.widget.rootContext().dismiss();
        QCOMPARE(state.path(), NavigationState::Path{detail(5)});
        QCOMPARE(stack.widget.pages()->count(), 2);
    }

    void outsideEveryStackTheActionsOnlyWarn()
    {
        const auto log = ZarnTest::LogCapture::install();
        const Zarn::ScreenContext context;
        context.openWallpaper(5, kFavorites);
        context.openRandomWallpaper();
        // Compares the whole list, so the order matters and any further warning would fail the
        // test.
        QCOMPARE(log->messages(Platform::LogFlag::warning),
                 (QStringList{"OpenWallpaper called without openWallpaperDetail() modifier",
                              "OpenRandomWallpaper called without withRandomWallpaperAction() modifier"}));
        // This state is shared by the whole process, so the check also needs every earlier test to
        // have left it empty.
        QVERIFY(NavigationState::environmentDefault().path().isEmpty());
    }

    void sheetShowsThePresentedRoute()
    {
        NavigationState state;
        Stack stack(state);
        // Gives the path a route, so that closing the sheet can be shown to leave it alone.
        state.navigate(NavigationDestination::about());
        state.setPresentation(NavigationDestination::account());
        QDialog* sheet = stack.widget.sheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->minimumWidth() >= 520 && sheet->minimumHeight() >= 500);
        QCOMPARE(shownText(sheet), QStringLiteral("Account"));

        // Dismissed by the user: nothing presented, the path as it was.
        sheet->reject();
        // Closing the dialog has to write back to the state; otherwise the state would still name
        // a route that is no longer on screen.
        QVERIFY(!state.presentation());
        QVERIFY(!stack.widget.sheet());
        QCOMPARE(state.path(), NavigationState::Path{NavigationDestination::about()});

        // Cleared by writing the state: the sheet goes.
        state.setPresentation(NavigationDestination::favorites());
        // Confirms that a sheet is there before clearing, since the last check would otherwise
        // pass without one ever having opened.
        QVERIFY(stack.widget.sheet());
        state.setPresentation(std::nullopt);
        QVERIFY(!stack.widget.sheet());
    }

    void webViewOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.com/help" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/terms" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("own scheme") << "zarn://settings/about" << false;
        QTest::newRow("ftp") << "ftp://example.com/" << false;
    }

    // A refused address still gets its sheet with a SafariView; what differs is whether the opener
    // receives the URL. For the "ftp" row the recorded list stays empty, for "https" it holds that
    // one URL.
    void webViewOpensOnlyWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        NavigationState state;
        Stack stack(state);
        const QUrl url(address);
        state.navigate(NavigationDestination::webView(url));
        QVERIFY(stack.widget.sheet());
        QVERIFY(stack.widget.sheet()->findChild<Zarn::SafariView*>());
        QCOMPARE(stack.opener->handedOver, opened ? QList<QUrl>{url} : QList<QUrl>{});
        // Presenting the same address again opens nothing more.
        state.navigate(NavigationDestination::webView(url));
        // The second navigate writes an equal presentation, so the count stays at 1 for an opened
        // address and at 0 for a refused one.
        QCOMPARE(stack.opener->handedOver.size(), opened ? 1 : 0);
    }
};

ZARN_TEST_MAIN(NavigationTest)
#include "tst_Navigation.moc"

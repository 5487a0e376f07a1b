// The collection and tag detail pages and their shared layout, under the
// offscreen platform against the local catalogue server: the parallax
// rule, what the header block shows, which body shows, when the pages load,
// and where links and wallpapers go (analytics to the server's collector).
#include "MarkdownClick.h"

#include "Zarn/Common/ErrorView.h"
#include "Zarn/Common/MarkdownView.h"
#include "Zarn/Common/RemotePicture.h"
#include "Zarn/Common/ServerText.h"
#include "Zarn/Library/CollectionDetailContentHeaderView.h"
#include "Zarn/Library/CollectionDetailContentView.h"
#include "Zarn/Library/CollectionDetailSkeletonView.h"
#include "Zarn/Library/CollectionDetailView.h"
#include "Zarn/Library/ParallaxHeaderView.h"
#include "Zarn/Library/TagDetailView.h"
#include "Zarn/Mac/WallpaperDetailView.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/NavigationState.h"

#include "ZarnUI/AutoGridView.h"

#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"

#include "AnalyticsCollectorRoutes.h"
#include "ImageRoutes.h"
#include "Platform/AnalyticsService.h"
#include "Platform/UserDefaults.h"
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "tests/support/AnalyticsResource.h"
#include "tests/support/AutomationFakes.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/FixedScreens.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingLinkOpener.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using Platform::LogFlag;
using Zarn::CollectionDetailContent;
using Zarn::CollectionDetailContentView;
using Zarn::CollectionDetailHeader;
using Zarn::TagDetailWallpaper;
using ZarnKit::ZarnAnalytics;
using Body = CollectionDetailContentView::Body;

namespace {

// Both paths are used to set faults on the server and to count its requests, so they must name the
// same tag and collection as the routes the page tests push: tag 101 and collection "nature". A
// path that matched no request would leave a fault unused and a request count at zero.
const QString kTagDetailPath = QStringLiteral("/api/v2/tag/101/");
const QString kCollectionPath = QStringLiteral("/v3/collections/nature");

// Records how many analytics events were still queued when each link left.
class OrderRecordingOpener : public ZarnTest::RecordingLinkOpener {
public:
    // Gains one entry per link handed over, in the order the links leave. A value of 0 would mean
    // the link left before its analytics event had been queued.
    QList<std::size_t> queuedAtHandOver;

protected:
    // The queue is counted before the base class records the link, so the number describes the
    // moment just before the hand-over. Counting afterwards could hide an event that was queued
    // too late.
    void handOver(const QUrl& url) override
    {
        queuedAtHandOver << Platform::AnalyticsService::shared().queuedEventCount();
        RecordingLinkOpener::handOver(url);
    }
};

// The default avatar is an address that parses, so callers that only care about the name still get
// an avatar. Pass std::nullopt for an author without one.
ZarnPublicAPI::ZarnAuthor author(bool showName, std::optional<QString> avatar = QStringLiteral("https://example.org/a.png"))
{
    return {.id = 8, .name = QStringLiteral("Kenji Sato"), .avatar = std::move(avatar), .showName = showName};
}

// Ids run upwards from 1000 in list order, so a test can tell which cell was clicked: cell 1
// carries id 1001. A count of 0 gives an empty list, which the body tests use for a page without
// items.
QList<TagDetailWallpaper> wallpapers(int count)
{
    QList<TagDetailWallpaper> list;
    for (int i = 0; i < count; ++i) list << TagDetailWallpaper{.id = 1000 + i};  // no address: a still grey cell
    return list;
}

// The press and release are delivered before this returns, so a test can check the effect on its
// next line without waiting. The point is the widget's centre, so the widget needs its final size
// first.
void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

}  // namespace

// Lets the data tables use an optional string as a column type, which QFETCH looks up through the
// metatype system. The macro has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class DetailPagesTest : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is built before the fixture and the log capture and destroyed after
    // them. Anything that depends on the test's environment belongs below it.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    // Valid only once initTestCase has built the fixture; before that fixture_ is null.
    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }

    // What a wallpaper's detail page needs: the tray's model over a desktop
    // that takes every picture, the image pipeline and the favourites store.
    struct DetailServices {
        // Members are destroyed in reverse order, and the model declared last holds an API client
        // and a downloader that were given this manager's address. Keeping the manager at the top
        // lets it outlive both.
        QNetworkAccessManager session;
        ZarnTest::FixedScreens screens{{Platform::Screen{.frame = QRectF(0, 0, 1920, 1080), .connector = "DP-1"}}};
        ZarnTest::FakeWallClockTimers timers;
        // Has to stay above the image pipeline, whose initialiser reads this directory's path. The
        // directory and what was cached in it are removed after the pipeline is gone.
        QTemporaryDir imageCache;
        ZarnKit::ImagePipeline images{ZarnKit::ImagePipeline::Options{.cacheDirectory = imageCache.path()}};
        std::unique_ptr<Zarn::MacMenuBarModel> desktop;

        explicit DetailServices(ZarnTesting::CatalogueServer& server)
        {
            // Requests go to the local server and use the fixture's secret for their tokens. The
            // context coroutine finishes at once with a fixed subject and no auth token, so a
            // request never waits for a sign-in.
            auto api = std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(
                ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = server.publicAPIBaseURL(),
                                                          .jwtSecret = ZarnTest::CatalogueFixture::secret()},
                &session, []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> {
                    co_return ZarnPublicAPI::ZarnRequestContext{.issuer = "com.zarn.app", .subject = "tester", .authToken = {}, .metadata = {}};
                });
            // Screens, desktop, screen power and timers are test doubles, so what the model does
            // to the desktop stays inside the test. The user defaults, the current time and the
            // clock events are the real ones.
            desktop = std::make_unique<Zarn::MacMenuBarModel>(Zarn::MacMenuBarModel::Dependencies{
                .api = std::move(api),
                .downloader = std::make_shared<ZarnKit::WallpaperDownloadService>(&session),
                .desktop = std::make_shared<ZarnTest::FakeDesktopBackend>(),
                .displayService = std::make_shared<ZarnKit::DisplayService>(screens),
                .userDefaults = Platform::UserDefaults::standard(),
                .now = [] { return QDateTime::currentDateTimeUtc(); },
                .screenPower = std::make_shared<ZarnTest::FakeScreenPower>(),
                .timers = timers.factory(),
                .clockEvents = std::make_shared<Platform::SystemClockEvents>(),
            });
        }

        // The detail page of `id`, loaded.
        std::unique_ptr<Zarn::WallpaperDetailView> loadedPage(qint64 id)
        {
            // The user id callback answers that nobody is signed in, and the save path callback
            // answers as if the file dialog had been cancelled.
            auto page = std::make_unique<Zarn::WallpaperDetailView>(
                id, Zarn::OpenWallpaperOptions{ZarnAnalytics::ViewWallpaperFrom{ZarnAnalytics::ViewWallpaperFrom::Simple::favorites}, {}},
                Zarn::WallpaperDetailView::Services{
                    .desktop = desktop.get(),
                    .store = {.images = &images, .favorites = &ZarnKit::FavoriteDataActor::shared(),
                              .userId = [] { return std::optional<QString>(); }},
                    .chooseSavePath = [](QWidget*, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
            // The spy is connected before the page is shown, because showing it is what sets the
            // load going. A signal sent before the spy existed would be lost and the wait below
            // would run to its timeout.
            QSignalSpy finished(page.get(), &Zarn::WallpaperDetailView::loadFinished);
            page->show();
            if (!finished.wait(20000)) return nullptr;
            return page;
        }
    };
    // Built by the first data row that opens a wallpaper page and then kept for later rows. It is
    // declared after the fixture, so it is destroyed while the server still exists.
    std::unique_ptr<DetailServices> detail_;

    // A page of a route pushed onto its own stack, shown.
    struct Stack {
        // The order of these three members matters: the widget is built from the state and the
        // opener, and being last it is destroyed first, while both are still there.
        Zarn::NavigationState state;
        std::shared_ptr<OrderRecordingOpener> opener = std::make_shared<OrderRecordingOpener>();
        std::unique_ptr<Zarn::CustomNavigationStack> widget;

        // The opener goes into the context before the stack is built, since the stack receives
        // that context in its constructor. The root page is an empty widget, and the route is
        // pushed after the stack is visible, so the pushed page appears as it would for a user and
        // starts its load.
        explicit Stack(const Zarn::NavigationDestination& route)
        {
            Zarn::ScreenContext outer;
            outer.linkOpener = opener;
            widget = std::make_unique<Zarn::CustomNavigationStack>(
                state, [](const Zarn::ScreenContext&, QWidget* parent) { return new QWidget(parent); }, outer);
            widget->resize(800, 700);
            widget->show();
            state.navigate(route);
        }
        template <typename Page>
        Page* page() const
        {
            // Index 0 holds the empty root page and index 1 the pushed one. The cast gives null
            // when the page is of another type or was not pushed, which is why tests verify the
            // pointer.
            return qobject_cast<Page*>(widget->pages()->widget(1));
        }
    };

    // Waits up to 20 seconds for at least this many events of the given name to reach the
    // collector. A timeout is not reported here: the events found so far are returned, so the
    // caller has to compare the size itself. The result may also hold more than asked for.
    QList<QJsonObject> events(const QString& name, qsizetype atLeast)
    {
        QList<QJsonObject> found;
        (void)QTest::qWaitFor([&] {
            // The server returns what it has collected so far on every poll, so the list starts
            // afresh each time. Without this the second poll would count the first poll's events
            // twice.
            found.clear();
            for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(server()))
                if (event.value(QStringLiteral("name")).toString() == name) found << event;
            return found.size() >= atLeast;
        }, 20000);
        return found;
    }
    // An event without parameters gives an empty object, so a missing property reads as an empty
    // string and fails the comparison instead of crashing.
    QJsonObject properties(const QJsonObject& event) { return event.value(QStringLiteral("params")).toObject(); }

    // The smallest input the view accepts here: no wallpapers, header, error or callbacks. Tests
    // add just the fields they are about, so whatever the view then shows comes from those.
    static CollectionDetailContent<qint64, TagDetailWallpaper> content()
    {
        return {.id = 1, .name = QStringLiteral("Sea")};
    }

private slots:
    void initTestCase()
    {
        // The order of these steps matters. The server must exist before its address can be
        // written into the analytics resource, and that resource must be installed before
        // analytics is set up, or the events would not reach the local collector.
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        log_ = ZarnTest::LogCapture::install();
        QVERIFY(ZarnTest::installAnalyticsResource(
            environment_.root() + QStringLiteral("/resources"),
            server().serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));
        ZarnAnalytics::setup();
    }
    // Qt Test runs this before each test function and before each row of a data table. The exact
    // request and log counts in the tests below rely on it, as does the removal of faults and
    // canned answers left by the row before.
    void init()
    {
        fixture_->reset();
        log_->clear();
    }

    void parallaxHeaderFollowsTheScrollOffset_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("opacity");
        // Pulling down stretches the header: the height grows by the distance, 300 + 50 = 350, and
        // the offset of -50 moves its top up by the same amount, so the image keeps filling the
        // gap.
        QTest::newRow("pulled down 50") << -50.0 << 350.0 << -50.0 << 1.0;
        QTest::newRow("at the top") << 0.0 << 300.0 << 0.0 << 1.0;
        // Scrolling up leaves height and position alone and fades the image by 1/200 per pixel: 1
        // - 50/200 = 0.75.
        QTest::newRow("scrolled 50") << 50.0 << 300.0 << 0.0 << 0.75;
        QTest::newRow("scrolled 100") << 100.0 << 300.0 << 0.0 << 0.5;
        // The fade reaches its floor here: 1 - 140/200 = 0.3. The next row would come to 1 -
        // 500/200 = -1.5 without that floor, and is held at 0.3.
        QTest::newRow("scrolled 140") << 140.0 << 300.0 << 0.0 << 0.3;
        QTest::newRow("scrolled 500") << 500.0 << 300.0 << 0.0 << 0.3;
    }
    void parallaxHeaderFollowsTheScrollOffset()
    {
        QFETCH(double, offset);
        QFETCH(double, height);
        QFETCH(double, top);
        QFETCH(double, opacity);
        const Zarn::ParallaxHeaderGeometry geometry = Zarn::ParallaxHeaderView::geometryFor(offset);
        QCOMPARE(geometry.height, height);
        QCOMPARE(geometry.offset, top);
        // Compared with a tolerance because values such as 1 - 0.7 have no exact binary form.
        QVERIFY(qAbs(geometry.opacity - opacity) < 1e-9);
    }

    void scrollingFadesTheShownHeader()
    {
        CollectionDetailContentView view(nullptr);
        auto input = content();
        // Sixty cells make the page much taller than its 500 pixel window. With too few, the
        // scroll bar's maximum would cut the value of 100 set below and the later check for new
        // cells would have nothing to reveal.
        input.wallpapers = wallpapers(60);
        input.headerImageURL = QUrl(ZarnTesting::imageURL(server().serverURL(), 1001, {1280, 720}));
        view.setContent(input);
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The image is as wide as the scrolled page and not as the view, since a scroll bar may
        // take part of the view's width.
        QCOMPARE(view.headerImage()->geometry(), QRect(0, 0, view.scrollArea()->widget()->width(), 300));
        // Setting the value moves the page at once, so the offset and the fade can be read on the
        // next lines. The expected opacity is 1 - 100/200 = 0.5.
        view.scrollArea()->verticalScrollBar()->setValue(100);
        QCOMPARE(view.scrollOffset(), 100.0);
        QCOMPARE(view.headerImage()->imageOpacity(), 0.5);
        QCOMPARE(view.headerImage()->height(), 300);
        // Rows scrolled into view get their cells.
        const qsizetype cells = view.grid()->cellCount();
        view.scrollArea()->verticalScrollBar()->setValue(view.scrollArea()->verticalScrollBar()->maximum());
        QVERIFY(view.grid()->cellCount() > cells);
        // The picture is fetched from the server over HTTP, so this check has to keep the event
        // loop running until it arrives.
        QTRY_VERIFY(!view.headerImage()->picture().image().isNull());
    }

    void headerBlockShowsWhatIsThere_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("withAuthor");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<int>("links");
        QTest::addColumn<std::optional<QString>>("markdown");
        // Whether the stack that holds author, description and links exists. Markdown is shown
        // outside it, so a header with Markdown alone has no such stack.
        QTest::addColumn<bool>("information");
        QTest::addColumn<bool>("descriptionShown");
        QTest::addColumn<bool>("markdownShown");
        const std::optional<QString> none;
        const std::optional<QString> blank = QStringLiteral("  \n\t ");
        const std::optional<QString> text = QStringLiteral("Quiet water.");
        const std::optional<QString> markdown = QStringLiteral("## More\n\nAbout *this* set.");
        QTest::newRow("everything") << true << true << text << 2 << markdown << true << true << true;
        QTest::newRow("no image") << false << true << text << 2 << markdown << true << true << true;
        QTest::newRow("author only") << true << true << none << 0 << none << true << false << false;
        QTest::newRow("description only") << false << false << text << 0 << none << true << true << false;
        QTest::newRow("links only") << true << false << none << 1 << none << true << false << false;
        QTest::newRow("Markdown only") << true << false << none << 0 << markdown << false << false << true;
        // A blank description gets no label, yet it counts as present for the information stack,
        // which is therefore built with nothing visible in it. Blank Markdown in the next row gets
        // no view at all.
        QTest::newRow("blank description") << false << false << blank << 0 << none << true << false << false;
        QTest::newRow("blank Markdown") << false << true << none << 0 << blank << true << false << false;
        QTest::newRow("nothing") << false << false << none << 0 << none << false << false << false;
    }
    void headerBlockShowsWhatIsThere()
    {
        QFETCH(bool, image);
        QFETCH(bool, withAuthor);
        QFETCH(std::optional<QString>, description);
        QFETCH(int, links);
        QFETCH(std::optional<QString>, markdown);
        QFETCH(bool, information);
        QFETCH(bool, descriptionShown);
        QFETCH(bool, markdownShown);
        CollectionDetailHeader header{.description = description, .content = markdown};
        if (withAuthor) header.author = author(true);
        // The links have an address but no text; this test looks at how many buttons appear, and
        // their labels are checked elsewhere.
        for (int i = 0; i < links; ++i)
            header.links << ZarnKit::ZarnCollectionHeaderLink{.url = QStringLiteral("https://example.org/%1").arg(i)};
        CollectionDetailContentView view(nullptr);
        auto input = content();
        input.header = header;
        if (image) input.headerImageURL = QUrl(ZarnTesting::imageURL(server().serverURL(), 1001, {1280, 720}));
        view.setContent(input);
        view.resize(800, 600);
        view.show();
        // The positions and heights compared below are settled by the layout, so the window has to
        // be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        Zarn::CollectionDetailContentHeaderView* block = view.headerBlock();
        QVERIFY(block);
        QCOMPARE(block->informationStack() != nullptr, information);
        QCOMPARE(block->authorRow() != nullptr, withAuthor);
        // The optional parts are created only when they have something to show. Their pointers are
        // null otherwise, so code that uses them must check first, as the guarded comparisons
        // below do.
        QCOMPARE(block->descriptionLabel() != nullptr, descriptionShown);
        QCOMPARE(block->linkButtons().size(), links);
        QCOMPARE(block->content() != nullptr, markdownShown);
        if (descriptionShown) QCOMPARE(block->descriptionLabel()->text(), *description);  // untrimmed
        if (markdownShown) QCOMPARE(block->content()->markdownText(), *markdown);
        // With an image the body starts 88 above the image's bottom; without
        // one there is no header region and the body is not moved.
        QCOMPARE(view.headerImage() != nullptr, image);
        QCOMPARE(view.headerOverlap(), image ? 88 : 0);
        QCOMPARE(view.bodyTop(), image ? 300 - 88 : 0);
        // With an image the scroll area starts at the very top of the page, so the picture reaches
        // up behind the title row. Without one it starts just below that row, at a y equal to the
        // row's height.
        QCOMPARE(view.scrollArea()->y(), image ? 0 : view.titleLabel()->parentWidget()->height());
        QVERIFY(block->width() <= CollectionDetailContentView::kHeaderBlockMaximumWidth);
    }

    void authorRowKeepsAHiddenNameHidden_data()
    {
        QTest::addColumn<bool>("showName");
        QTest::addColumn<std::optional<QString>>("avatar");
        QTest::addColumn<bool>("nameShown");
        QTest::addColumn<bool>("avatarShown");
        QTest::newRow("shown name, avatar") << true << std::optional<QString>(QStringLiteral("https://example.org/a.png")) << true << true;
        QTest::newRow("hidden name, avatar") << false << std::optional<QString>(QStringLiteral("https://example.org/a.png")) << false << true;
        QTest::newRow("no avatar") << true << std::optional<QString>() << true << false;
        // Text that does not parse as an address is treated like a missing avatar. The author row
        // stays and still shows the name.
        QTest::newRow("avatar not an address") << true << std::optional<QString>(QStringLiteral("not an address")) << true << false;
    }
    void authorRowKeepsAHiddenNameHidden()
    {
        QFETCH(bool, showName);
        QFETCH(std::optional<QString>, avatar);
        QFETCH(bool, nameShown);
        QFETCH(bool, avatarShown);
        // The block builds its children in the constructor, so it can be examined without being
        // shown. Both callbacks are empty because nothing is clicked.
        const Zarn::CollectionDetailContentHeaderView block(CollectionDetailHeader{.author = author(showName, avatar)}, {}, {});
        QVERIFY(block.authorRow());
        QCOMPARE(block.authorName() != nullptr, nameShown);
        if (nameShown) QCOMPARE(block.authorName()->text(), QStringLiteral("Kenji Sato"));
        QCOMPARE(block.avatar() != nullptr, avatarShown);
        // Searches the labels of the whole block, so a hidden name is also caught if it turns up
        // outside the name label. When the name may be shown, the second operand makes the check
        // pass.
        for (const QLabel* label : block.findChildren<QLabel*>()) QVERIFY(!label->text().contains(QStringLiteral("Kenji")) || showName);
    }

    void linkButtonsLabelAndParse()
    {
        QList<QUrl> tapped;
        // Three cases: a link with a text, one without, which falls back to its address as the
        // label, and one whose host contains a space and so does not parse.
        const CollectionDetailHeader header{.links = {{.text = QStringLiteral("Notes"), .url = QStringLiteral("https://example.org/notes")},
                                                      {.url = QStringLiteral("https://example.org/plain")},
                                                      {.text = QStringLiteral("Broken"), .url = QStringLiteral("http://exa mple.org/")}}};
        // The callback refers to the local list by reference, so the list is declared before the
        // block and outlives it.
        Zarn::CollectionDetailContentHeaderView block(header, [&](const QUrl& url) { tapped << url; }, {});
        block.resize(600, 300);
        block.show();
        QVERIFY(QTest::qWaitForWindowExposed(&block));
        const auto buttons = block.linkButtons();
        QCOMPARE(buttons.at(0)->label(), QStringLiteral("Notes"));
        QCOMPARE(buttons.at(1)->label(), QStringLiteral("https://example.org/plain"));
        // Room enough: the whole label fits.
        QVERIFY(buttons.at(1)->width() >= buttons.at(1)->sizeHint().width());
        // Three clicks give two addresses. The button of the broken link exists and can be
        // clicked, but its address does not parse, so the callback is not called for it.
        for (auto* button : buttons) click(button);
        QCOMPARE(tapped, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/notes")),
                                      QUrl(QStringLiteral("https://example.org/plain"))}));
    }

    // Names and texts from the server show as they are stored: directional
    // overrides, embeddings, isolates and control characters cannot
    // reorder a label ("gpj.exe" must not read as "exe.jpg").
    void serverTextsShowWithoutDirectionalControls_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // The override and the mark that closes it are both removed, and the letters keep their
        // stored order: "gpj.exe" with its two controls becomes a plain "gpj.exe".
        QTest::newRow("right-to-left override") << "\u202Egpj.exe\u202C" << "gpj.exe";
        QTest::newRow("left-to-right override") << "a\u202Db\u202C" << "ab";
        QTest::newRow("embeddings") << "\u202Ax\u202By\u202C" << "xy";
        QTest::newRow("isolates") << "\u2066a\u2067b\u2068c\u2069" << "abc";
        // Only the control characters themselves go. The escape character disappears while the
        // "[31m" after it stays as ordinary text, and U+0085 shows that the upper control range is
        // covered too.
        QTest::newRow("control characters") << "bell\u0007 escape\u001B[31m next\u0085" << "bell escape[31m next";
        QTest::newRow("Hebrew") << "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD" << "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
        // The right-to-left mark U+200F and the Arabic letter mark U+061C are kept. They help
        // neighbouring characters find their place in right-to-left text and, unlike overrides, do
        // not force an order on the letters.
        QTest::newRow("Arabic with marks") << "\u0645\u0631\u062D\u0628\u0627\u200F 2\u061C" << "\u0645\u0631\u062D\u0628\u0627\u200F 2\u061C";
    }
    void serverTextsShowWithoutDirectionalControls()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // Checks the function alone first, then the places where such a text reaches the screen. A
        // widget that set its text without going through the function would pass here and fail
        // below.
        QCOMPARE(Zarn::shownServerText(stored), shown);

        ZarnPublicAPI::ZarnAuthor named = author(true);
        named.name = stored;
        const CollectionDetailHeader header{.author = named, .description = stored,
                                            .links = {{.text = stored, .url = QStringLiteral("https://example.org/a")}}};
        Zarn::CollectionDetailContentHeaderView block(header, {}, {});
        QCOMPARE(block.authorName()->text(), shown);
        QCOMPARE(block.descriptionLabel()->text(), shown);
        QCOMPARE(block.linkButtons().at(0)->label(), shown);

        CollectionDetailContentView view(nullptr);
        auto input = content();
        input.name = stored;
        view.setContent(input);
        QCOMPARE(view.titleLabel()->text(), shown);
        // The window title takes the same cleaned name as the title label, since the window system
        // draws it as well.
        QCOMPARE(view.windowTitle(), shown);

        // A wallpaper's detail page names its author as the catalogue stores it.
        const qint64 id = 1001;
        // The catalogue's answer for one wallpaper, with the author's name exactly as stored. The
        // JSON writer escapes the control characters, so they survive the trip to the client.
        const QJsonObject record{
            {"id", id},
            {"imageUrl", ZarnTesting::imageURL(server().serverURL(), id, {1280, 720})},
            {"mediumThumbnail", ZarnTesting::imageURL(server().serverURL(), id, {640, 360})},
            {"smallThumbnail", ZarnTesting::imageURL(server().serverURL(), id, {320, 180})},
            {"author", QJsonObject{{"id", 8}, {"name", stored}, {"showName", true}}},
        };
        // The fault mechanism also serves canned answers: this path now returns the record above
        // in place of the server's own. The reset before the next row removes it.
        server().setFault(QStringLiteral("/v3/wallpapers/%1").arg(id),
                          ZarnTesting::CatalogueFault::withBody(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        if (!detail_) detail_ = std::make_unique<DetailServices>(server());
        const std::unique_ptr<Zarn::WallpaperDetailView> page = detail_->loadedPage(id);
        QVERIFY(page);
        // The store keeps the name untouched and the label shows the cleaned one, so the cleaning
        // happens on display. Code that reads the store directly has to do it itself.
        QCOMPARE(page->store().wallpaper()->author->name, stored);
        QCOMPARE(page->authorLabel()->text(), shown);
    }

    void oneBodyShows_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("skeleton");
        QTest::addColumn<Body>("body");
        // The rows fix an order of precedence: items win over an error, an error over the
        // skeleton, and the skeleton over an empty page. With 3 items, an error and the skeleton
        // flag set, the grid is what shows.
        QTest::newRow("items") << 3 << false << false << Body::grid;
        QTest::newRow("items while loading") << 3 << false << true << Body::grid;
        QTest::newRow("items after an error") << 3 << true << true << Body::grid;
        QTest::newRow("error and skeleton") << 0 << true << true << Body::error;
        QTest::newRow("error") << 0 << true << false << Body::error;
        QTest::newRow("loading") << 0 << false << true << Body::skeleton;
        QTest::newRow("nothing") << 0 << false << false << Body::nothing;
    }
    void oneBodyShows()
    {
        QFETCH(int, items);
        QFETCH(bool, error);
        QFETCH(bool, skeleton);
        QFETCH(Body, body);
        // The callbacks below refer to this counter and the list by reference, so both are
        // declared before the view and outlive it.
        int refreshes = 0;
        QList<qint64> tapped;
        CollectionDetailContentView view(nullptr);
        auto input = content();
        input.wallpapers = wallpapers(items);
        input.showSkeleton = skeleton;
        if (error) input.errorState = Zarn::ErrorViewState::defaultAPIError;
        input.handleRefresh = [&] { ++refreshes; };
        input.handleWallpaperTapped = [&](const TagDetailWallpaper& item) { tapped << item.id; };
        view.setContent(input);
        view.resize(700, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.body(), body);
        // The views of the bodies not shown must be absent, not just hidden, so at most one of
        // these three pointers is set.
        QCOMPARE(view.grid() != nullptr, body == Body::grid);
        QCOMPARE(view.errorView() != nullptr, body == Body::error);
        QCOMPARE(view.skeleton() != nullptr, body == Body::skeleton);
        if (view.grid()) {
            // The grid is given the page's width less 32 and its full height.
            QCOMPARE(view.grid()->containerSize(), QSizeF(700 - 32, 600));
            QCOMPARE(view.grid()->ratio(), 1.618);
            QCOMPARE(view.grid()->expectedHeightRatio(), 0.32);
            QCOMPARE(view.grid()->minimumItemWidth(), 100.0);
            // Cell 1 is the second wallpaper, whose id is 1000 + 1.
            click(view.grid()->cell(1));
            QCOMPARE(tapped, QList<qint64>{1001});
            // The container size has to follow a resize at once, from 700 - 32 = 668 to 500 - 32 =
            // 468, without the content being set again.
            view.resize(500, 600);
            QCOMPARE(view.grid()->containerSize(), QSizeF(500 - 32, 600));
        }
        if (view.errorView()) {
            click(view.errorView()->retryButton());
            QCOMPARE(refreshes, 1);
            // The callback merely counts and leaves the content as it is, so the error view stays
            // and its button can be pressed again. Each press must ask for one refresh.
            click(view.errorView()->retryButton());
            QCOMPARE(refreshes, 2);
        }
        if (view.skeleton()) {
            // Width 408 fits two columns of (408 - 8) / 2 = 200 with a gap of 8. Index 11 falls in
            // row 5, column 1, so x is 200 + 8 = 208. A cell is 200 * 1.618 = 323.6 high, which
            // puts y at 5 * 331.6 = 1658.
            QCOMPARE(Zarn::CollectionDetailSkeletonView::placeholderRect(11, 408), QRectF(208, 5 * (200 * 1.618 + 8), 200, 200 * 1.618));
        }
    }

    void tagHeaderRule_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("hasHeader");
        QTest::addColumn<int>("links");
        // A blank description is not enough for a tag to have a header. The row's doubled
        // backslash leaves a newline escape for the JSON parser, so the decoded text is nothing
        // but white space.
        QTest::newRow("blank description only") << QByteArray("\"description\":\" \\n \"}") << false << 0;
        QTest::newRow("author only") << QByteArray("\"author\":{\"id\":8,\"show_name\":true}}") << true << 0;
        QTest::newRow("content without links") << QByteArray("\"content\":\"Some *text*\"}") << true << 0;
        // An empty list of links counts as no links, so no header comes of it.
        QTest::newRow("empty links") << QByteArray("\"header_links\":[]}") << false << 0;
        QTest::newRow("links") << QByteArray("\"header_links\":[{\"url\":\"https://a.example\",\"title\":\"A\"}]}") << true << 1;
        QTest::newRow("nothing") << QByteArray("}") << false << 0;
    }
    void tagHeaderRule()
    {
        QFETCH(QByteArray, fields);
        QFETCH(bool, hasHeader);
        QFETCH(int, links);
        // The object is left open on purpose: each row brings its own closing brace. The row
        // without fields is a lone brace and is added without a comma, which would otherwise make
        // the JSON invalid.
        QByteArray json = "{\"id\":5,\"name\":\"Sea\",\"total\":0,\"wallpapers\":[]";
        json += fields == "}" ? fields : "," + fields;
        const auto tag = Platform::Json::decode<ZarnKit::Legacy::Tag>(json);
        const auto header = Zarn::TagDetailState::headerOf(tag);
        QCOMPARE(header.has_value(), hasHeader);
        if (header) QCOMPARE(header->links.size(), links);
    }

    void headerImageAddressMustParse_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("parses");
        QTest::newRow("absent") << std::optional<QString>() << false;
        // The optional holds a value here, but an empty one. It must be refused as an absent one
        // is, so having a text does not mean having an address.
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("spaces") << std::optional<QString>(QStringLiteral("not an address")) << false;
        QTest::newRow("bad host") << std::optional<QString>(QStringLiteral("https://exa mple.org/x.jpg")) << false;
        QTest::newRow("address") << std::optional<QString>(QStringLiteral("https://example.org/x.jpg?size=1x1")) << true;
    }
    void headerImageAddressMustParse()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(bool, parses);
        const std::optional<QUrl> url = Zarn::urlFromText(text);
        QCOMPARE(url.has_value(), parses);
        // The accepted address has to come back unchanged, query included, since the same text is
        // what gets requested.
        if (url) QCOMPARE(url->toString(QUrl::FullyEncoded), *text);
    }

    void collectionPageLoadsOnceAndOpensThroughTheOpener()
    {
        Stack stack(Zarn::NavigationDestination::collectionDetail(QStringLiteral("nature"),
                                                                  ZarnAnalytics::ViewCollectionDetailFrom::collections));
        auto* page = stack.page<Zarn::CollectionDetailView>();
        QVERIFY(page);
        // While the first load runs: no title, the skeleton.
        QVERIFY(page->state().isLoading());
        QCOMPARE(page->content()->name(), QString());
        QCOMPARE(page->content()->body(), Body::skeleton);
        QTRY_VERIFY(page->state().collection().has_value());
        QCOMPARE(page->windowTitle(), QStringLiteral("NATURE"));
        QCOMPARE(page->content()->body(), Body::grid);
        // The whole list is compared, in order and with the spelling the code logs, so a second
        // refresh would show up as extra lines.
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("CollectionDetailView")),
                 (QStringList{"Refreshing colleciton detail...", "Finished refreshing colleciton detail"}));
        // The collection is requested without a target resolution in its query.
        QVERIFY(!server().requests(kCollectionPath).front().request.query.hasQueryItem(QStringLiteral("targetResolution")));

        Zarn::CollectionDetailContentHeaderView* block = page->content()->headerBlock();
        QVERIFY(block && block->authorRow() && block->avatar());
        QCOMPARE(block->authorName(), nullptr);  // the author hides the name

        // Header links: the event goes first, then the opener; a local file is refused.
        (void)QTest::qWaitFor([] { return Platform::AnalyticsService::shared().queuedEventCount() == 0; }, 20000);
        const auto links = block->linkButtons();
        QCOMPARE(links.size(), 3);
        // The third link points to a local file. Its button works and its event is recorded, but
        // the opener refuses it, hence three events below and just two addresses handed over.
        for (auto* link : links) click(link);
        QCOMPARE(stack.opener->handedOver, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/nature/notes")),
                                                        QUrl(QStringLiteral("https://example.org/nature"))}));
        // The queue was drained before the clicks. Events left over from opening the page would
        // otherwise satisfy this check even if a link had left ahead of its own event.
        for (const std::size_t queued : stack.opener->queuedAtHandOver) QVERIFY(queued >= 1);
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Refused to open a link with scheme \"file\"")), 1);
        const QList<QJsonObject> sent = events(QStringLiteral("open_collection_detail_link"), 3);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(properties(sent.at(0)).value(QStringLiteral("id")).toString(), QStringLiteral("nature"));
        QCOMPARE(properties(sent.at(0)).value(QStringLiteral("from")).toString(), QStringLiteral("collections"));
        QCOMPARE(properties(sent.at(0)).value(QStringLiteral("link")).toString(), QStringLiteral("https://example.org/nature/notes"));
        QCOMPARE(properties(sent.at(2)).value(QStringLiteral("link")).toString(), QStringLiteral("file:///etc/passwd"));

        // Markdown links leave through the opener without an event; the
        // dangerous ones have lost their address to the safe renderer.
        stack.opener->handedOver.clear();
        Zarn::MarkdownView* markdown = block->content();
        QVERIFY(markdown);
        // Three texts are clicked and one address leaves. The other two are still there as text,
        // but clicking them leads nowhere.
        for (const QString& text : {QStringLiteral("the story"), QStringLiteral("this"), QStringLiteral("that")})
            ZarnTest::clickText(*markdown, text);
        QCOMPARE(stack.opener->handedOver, QList<QUrl>{QUrl(QStringLiteral("https://example.org/nature/story"))});
        QVERIFY(!markdown->renderedHtml().contains(QStringLiteral("javascript:")));
        QVERIFY(!markdown->renderedHtml().contains(QStringLiteral("file:")));
        // The count is still the three from the header links, so the Markdown clicks added none.
        QCOMPARE(events(QStringLiteral("open_collection_detail_link"), 3).size(), 3);

        // To a wallpaper and back: opened with this collection as origin, no new load.
        QTRY_VERIFY(page->content()->grid()->cell(0));
        click(page->content()->grid()->cell(0));
        QCOMPARE(stack.state.path().size(), 2);
        const auto* detail = stack.state.path().back().wallpaperDetailPayload();
        QVERIFY(detail);
        QCOMPARE(detail->wallpaperId, 1001);
        QCOMPARE(detail->options.from, (ZarnAnalytics::ViewWallpaperFrom{
                                           ZarnAnalytics::ViewWallpaperFrom::CollectionDetail{QStringLiteral("nature")}}));
        QVERIFY(!detail->options.initialAction);
        // Keeping just the first entry of the path takes the wallpaper page off the stack and
        // brings the collection page back, as going back would.
        stack.state.setPath(stack.state.path().first(1));
        QVERIFY(page->isVisible());
        QVERIFY(!page->state().isLoading());
        // One request for the whole visit: a collection that has loaded is not fetched again when
        // its page reappears. The tag page below behaves differently.
        QCOMPARE(server().requests(kCollectionPath).size(), 1);
    }

    void collectionPageRetriesAfterAFailedLoad()
    {
        // The fault is spent after one answer, so the retry further down reaches the normal reply.
        server().setFault(kCollectionPath, ZarnTesting::CatalogueFault{.status = 404, .times = 1});  // not retried
        Stack stack(Zarn::NavigationDestination::collectionDetail(QStringLiteral("nature"),
                                                                  ZarnAnalytics::ViewCollectionDetailFrom::explore));
        auto* page = stack.page<Zarn::CollectionDetailView>();
        QTRY_VERIFY(page->state().error().has_value());
        QVERIFY(!page->state().isLoading());
        QCOMPARE(page->content()->body(), Body::error);
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Failed to fetch collection detail: ")), 1);
        click(page->content()->errorView()->retryButton());
        // The error is cleared at once and the skeleton is back while it loads.
        QVERIFY(!page->state().error());
        QCOMPARE(page->content()->body(), Body::skeleton);
        QTRY_COMPARE(page->content()->body(), Body::grid);
        // One request failed and one came from the button. A third would mean the client had
        // repeated the 404 by itself.
        QCOMPARE(server().requests(kCollectionPath).size(), 2);
    }

    void tagPageReloadsOnEveryAppearance()
    {
        const ZarnAnalytics::ViewTagDetailFrom from{ZarnAnalytics::ViewTagDetailFrom::Tags{QStringLiteral("library")}};
        // The route's name differs from the server's on purpose, so the title shows which of the
        // two is in use: "Trees" before the answer, "Nature" after it.
        Stack stack(Zarn::NavigationDestination::tagDetail(101, QStringLiteral("Trees"), 7, from));
        auto* page = stack.page<Zarn::TagDetailView>();
        QVERIFY(page);
        QCOMPARE(page->state().featureCount(), 7);
        // The route's name while loading, the server's after.
        QCOMPARE(page->windowTitle(), QStringLiteral("Trees"));
        QCOMPARE(page->content()->body(), Body::skeleton);
        QTRY_VERIFY(page->state().tag().has_value());
        QCOMPARE(page->windowTitle(), QStringLiteral("Nature"));
        QCOMPARE(page->content()->body(), Body::grid);
        QVERIFY(page->content()->headerImage());
        QCOMPARE(page->content()->headerBlock()->authorName(), nullptr);
        // An exact, ordered list again: the first appearance must start a single fetch.
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("TagDetailView")),
                 (QStringList{"Fetching tag detail: 101...", "Got tag detail", "Fetching tag detail successfully"}));

        // A wallpaper opens with this tag as origin; coming back loads again,
        // keeping the grid on screen meanwhile.
        QTRY_VERIFY(page->content()->grid()->cell(0));
        click(page->content()->grid()->cell(0));
        const auto* detail = stack.state.path().back().wallpaperDetailPayload();
        QVERIFY(detail);
        QCOMPARE(detail->wallpaperId, 1001);
        QCOMPARE(detail->options.from, (ZarnAnalytics::ViewWallpaperFrom{ZarnAnalytics::ViewWallpaperFrom::Tags{QStringLiteral("101")}}));
        stack.state.setPath(stack.state.path().first(1));
        // The new load starts as soon as the page reappears, before the event loop runs. The grid
        // stays because wallpapers already held take precedence over the skeleton.
        QVERIFY(page->state().isLoading());
        QCOMPARE(page->content()->body(), Body::grid);
        QTRY_VERIFY(!page->state().isLoading());
        // One request for the first appearance and one for the return.
        QCOMPARE(server().requests(kTagDetailPath).size(), 2);

        // Header links: the event first, then the opener; javascript: is refused.
        (void)QTest::qWaitFor([] { return Platform::AnalyticsService::shared().queuedEventCount() == 0; }, 20000);
        // The queue has just been emptied, so an event found at the hand-over belongs to the
        // click. Both clicks record an event, while only the web address reaches the opener.
        for (auto* link : page->content()->headerBlock()->linkButtons()) click(link);
        QCOMPARE(stack.opener->handedOver, QList<QUrl>{QUrl(QStringLiteral("https://example.org/tags/nature"))});
        QVERIFY(stack.opener->queuedAtHandOver.front() >= 1);
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Refused to open a link with scheme \"javascript\"")), 1);
        const QList<QJsonObject> sent = events(QStringLiteral("open_tag_detail_link"), 2);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(properties(sent.at(0)).value(QStringLiteral("id")).toString(), QStringLiteral("101"));
        QCOMPARE(properties(sent.at(0)).value(QStringLiteral("link")).toString(), QStringLiteral("https://example.org/tags/nature"));
    }

    void tagPageFailureKeepsWhatItShowsAndRetries()
    {
        // A single failed answer is enough to bring up the error body, as no wallpapers are held
        // yet. The press of the button then meets a working server.
        server().setFault(kTagDetailPath, ZarnTesting::CatalogueFault{.status = 500, .times = 1});
        const ZarnAnalytics::ViewTagDetailFrom from{ZarnAnalytics::ViewTagDetailFrom::Url{std::nullopt}};
        Stack stack(Zarn::NavigationDestination::tagDetail(101, QStringLiteral("Nature"), 0, from));
        auto* page = stack.page<Zarn::TagDetailView>();
        QTRY_COMPARE(page->content()->body(), Body::error);
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Fetching tag detail failed: ")), 1);
        click(page->content()->errorView()->retryButton());
        QVERIFY(!page->state().error());
        QTRY_COMPARE(page->content()->body(), Body::grid);

        // A failed reload keeps the tag and its wallpapers.
        server().setFault(kTagDetailPath, ZarnTesting::CatalogueFault{.status = 503, .times = 1});
        // The reload is started on the state directly, with the page left on screen. The error is
        // set afterwards, but the page still shows the grid, since items win over an error.
        page->state().refresh();
        QTRY_VERIFY(page->state().error().has_value());
        // The wallpaper from the successful load is still held; clearing the list when a load
        // starts or fails would break this.
        QCOMPARE(page->state().wallpapers().size(), 1);
        QCOMPARE(page->content()->body(), Body::grid);
        QCOMPARE(page->state().name(), QStringLiteral("Nature"));
    }

    void aStateGoneBeforeItsAnswerIsLeftAlone()
    {
        // Created with new so that the moment of destruction is under the test's control: after
        // the request has started and before the event loop can deliver its answer.
        auto* tag = new Zarn::TagDetailState(101, 0, QStringLiteral("Nature"));
        tag->refresh();
        delete tag;
        auto* collection = new Zarn::CollectionDetailState(QStringLiteral("nature"), ZarnAnalytics::ViewCollectionDetailFrom::explore);
        collection->refresh();
        delete collection;
        // The answers arrive while these checks run the event loop. The log lines show that both
        // loads ran to their end after their states were deleted, so the code that resumes must
        // not touch the state without first checking that it still exists.
        QTRY_COMPARE(log_->count(LogFlag::info, QStringLiteral("Fetching tag detail successfully")), 1);
        QTRY_COMPARE(log_->count(LogFlag::info, QStringLiteral("Finished refreshing colleciton detail")), 1);
    }
};

// The generated code for the test class is included below because the class is defined in a source
// file and not in a header.
ZARN_TEST_MAIN(DetailPagesTest)
#include "tst_DetailPages.moc"

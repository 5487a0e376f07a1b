// The window-shade preview driven with synthesised mouse events under the
// offscreen platform: where clicks and drag ends send the shade, the drag
// threshold, the spring's exact landing, the wallpaper's fading and a fetch
// after each full lowering, counted at a supply of the test's own; and the
// program's supply, the window-shade manager, over the local catalogue server.
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Settings/AirplaneWindow.h"
#include "Zarn/Settings/AirplaneWindowWrapper.h"
#include "Zarn/Settings/ShadeSpring.h"
#include "Zarn/Settings/WindowShade.h"

#include "ZarnKit/Wallpaper/WindowShadeManagerError.h"

#include "Platform/Await.h"

#include "CatalogueServer.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QSignalSpy>
#include <QtTest>

#include <deque>

using namespace Zarn;
using ZarnPublicAPI::ZarnWallpaper;

namespace {

// Offsets grow downwards, so the raised end is the negative one, and the midpoint that decides
// clicks and drag ends is (-156 + 0) / 2 = -78.
constexpr double kRaised = -156.0;
constexpr double kLowered = 0;

// What the supply answers, one call after another; then numbered wallpapers.
struct Supply {
    // A failure is thrown and a nothing is an empty result. The preview keeps its picture after
    // the first and clears it after the second.
    enum class Answer { wallpaper, nothing, failure };
    // Taken from the front, one per call. Once it is empty every further call gets a wallpaper.
    std::deque<Answer> answers;
    // Counts failed and empty answers too, and numbers the wallpapers: a wallpaper given on the
    // third call has id 3, whatever the first two calls gave.
    int calls = 0;
};

// The thumbnail text carries the id, so a test can tell from the view's imageURL() alone which
// answer it is showing.
ZarnWallpaper wallpaper(qint64 id)
{
    ZarnWallpaper result;
    result.id = id;
    result.mediumThumbnail = QStringLiteral("shade-%1").arg(id);
    return result;
}

// A coroutine without a co_await: QCoro tasks start at once, so the call is counted and answered
// before the caller gets the task back. The supply is reached through a pointer and must outlive
// the preview, which is why tests declare the Supply first.
QCoro::Task<std::optional<ZarnWallpaper>> answer(Supply* supply)
{
    const int call = ++supply->calls;
    Supply::Answer next = Supply::Answer::wallpaper;
    if (!supply->answers.empty()) {
        next = supply->answers.front();
        supply->answers.pop_front();
    }
    // The exception stays in the task and reaches the window where it awaits the answer, not where
    // it calls the fetch.
    if (next == Supply::Answer::failure) throw ZarnKit::WindowShadeManagerError::noWallpaperFound();
    if (next == Supply::Answer::nothing) co_return std::nullopt;
    co_return wallpaper(call);
}

// A preview as the settings window makes it, shown, over `supply`.
class Preview {
public:
    explicit Preview(Supply& supply) : Preview([&supply] { return answer(&supply); }) {}
    // Over the program's supply when `fetch` is null.
    explicit Preview(AirplaneWindowState::Fetch fetch)
        : window_(kRaised, kLowered, std::move(fetch)), settled_(&window_, &AirplaneWindow::shadeSettled)
    {
        // The window has to be exposed before any gesture, because grip() maps through the
        // wrapper's laid-out opening to the screen.
        window_.resize(400, 360);
        window_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window_));
    }

    AirplaneWindow& window() { return window_; }
    WindowShade& shade() { return *window_.shade(); }

    // A point of the shade visible through the opening, in global coordinates.
    QPoint grip() const
    {
        // The point lies three quarters of the way down the opening. It is worked out from the
        // wrapper, which does not travel with the shade, so it is the same point at either end.
        const QRect opening = window_.wrapper()->openingRect();
        return window_.wrapper()->mapToGlobal(opening.center() + QPoint(0, opening.height() / 4));
    }
    // Events go to the shade at fixed screen points, wherever it has moved.
    QPoint onShade(QPoint global) { return shade().mapFromGlobal(global); }

    void press(QPoint global) { QTest::mousePress(&shade(), Qt::LeftButton, {}, onShade(global)); }
    void move(QPoint global) { QTest::mouseMove(&shade(), onShade(global)); }
    void release(QPoint global) { QTest::mouseRelease(&shade(), Qt::LeftButton, {}, onShade(global)); }
    void click() { QTest::mouseClick(&shade(), Qt::LeftButton, {}, onShade(grip())); }
    // Presses and moves by `travel` in steps of 5 points; returns where it let go.
    QPoint dragBy(int travel)
    {
        // Read once, so that each move is measured from the point of the press. For a travel of
        // -78 the moves go to -5, -10 and so on to -75, and the last one lands on -78 itself.
        const QPoint start = grip();
        press(start);
        const int step = travel < 0 ? -5 : 5;
        // The strict comparison leaves the full travel to the move after the loop, so it is sent
        // once even when it is a multiple of 5.
        for (int moved = step; std::abs(moved) < std::abs(travel); moved += step) move(start + QPoint(0, moved));
        move(start + QPoint(0, travel));
        return start + QPoint(0, travel);
    }
    void drag(int travel) { release(dragBy(travel)); }
    bool waitUntilSettled()
    {
        // Only a settling after this call counts, so call it straight after the gesture. An
        // earlier settling already in the spy does not satisfy it, and false means that none came
        // within 10 seconds.
        const qsizetype before = settled_.size();
        return QTest::qWaitFor([&] { return settled_.size() > before; }, 10000);
    }

private:
    // Must stay declared before the spy, which connects to the window as it is constructed.
    AirplaneWindow window_;
    QSignalSpy settled_;
};

}  // namespace

// Each case builds its own Supply and Preview, so call counts and offsets start afresh. Only the
// environment and the catalogue server are shared.
class WindowShadePreviewTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    // Made in initTestCase(), after the environment exists, and destroyed before it because it is
    // declared later.
    std::unique_ptr<ZarnTest::CatalogueFixture> catalogue_;

private slots:
    void initTestCase() { catalogue_ = std::make_unique<ZarnTest::CatalogueFixture>(); }

    // The program's preview takes its wallpapers from the window-shade
    // manager: one batch from the server, then one stored wallpaper per
    // full lowering.
    void programsSupply()
    {
        const QString batchPath = QStringLiteral("/v3/wallpapers/randoms");
        QJsonArray batch;
        for (const qint64 id : {501, 502, 503, 504, 505}) {
            const QString image = QStringLiteral("http://127.0.0.1:9/images/%1").arg(id);
            batch.append(QJsonObject{{"id", id}, {"imageUrl", image}, {"mediumThumbnail", image}, {"smallThumbnail", image}});
        }
        // Set before the preview exists, since the window asks for its first wallpaper without any
        // gesture.
        catalogue_->server().setFault(batchPath, ZarnTesting::CatalogueFault::withBody(
                                                     QJsonDocument(batch).toJson(QJsonDocument::Compact)));
        Preview preview(nullptr);
        // The later checks dereference the optional, so the first wallpaper has to be there before
        // them.
        QTRY_VERIFY(preview.window().state().wallpaper());
        QCOMPARE(preview.window().state().wallpaper()->id, 501);
        // The shade already rests at the bottom and cannot go lower, yet a drag that ends lowered
        // counts as a full lowering and takes the second wallpaper.
        preview.drag(20);
        QVERIFY(preview.waitUntilSettled());
        QTRY_COMPARE(preview.window().state().wallpaper()->id, 502);
        // The first click raises the shade and takes nothing; the second lowers it and takes the
        // third wallpaper.
        preview.click();
        QVERIFY(preview.waitUntilSettled());
        preview.click();
        QVERIFY(preview.waitUntilSettled());
        QTRY_COMPARE(preview.window().state().wallpaper()->id, 503);
        // Three wallpapers were used, but only the first needed the server.
        QCOMPARE(catalogue_->server().requests(batchPath).size(), 1);
    }

    void firstAppearance()
    {
        Supply supply;
        Preview preview(supply);
        QCOMPARE(preview.window().shadeOffset(), kLowered);
        QCOMPARE(preview.window().wallpaperOpacity(), 0.0);
        // The first fetch belongs to the window's appearance, not to a lowering. Cases that count
        // fetches have to allow for this one.
        QCOMPARE(supply.calls, 1);
        QTRY_VERIFY(preview.window().state().wallpaper());
        QCOMPARE(preview.window().state().wallpaper()->id, 1);
        QCOMPARE(preview.window().wallpaperView()->imageURL(), std::optional(QStringLiteral("shade-1")));
        QVERIFY(!preview.window().state().isLoading());
        QCOMPARE(preview.shade().size(), WindowShade::kSize);
    }

    void clickTargets_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("target");
        // A click sends the shade to the end it is further from. Offsets below -78 count as raised
        // and go down; -78 itself counts as lowered and goes up.
        QTest::newRow("raised") << kRaised << kLowered;
        QTest::newRow("-100, mostly raised") << -100.0 << kLowered;
        QTest::newRow("-78, the midpoint") << -78.0 << kRaised;
        QTest::newRow("-50") << -50.0 << kRaised;
        QTest::newRow("lowered") << kLowered << kRaised;
    }
    void clickTargets()
    {
        QFETCH(double, offset);
        QFETCH(double, target);
        QCOMPARE(AirplaneWindow::clickTarget(offset, kRaised, kLowered), target);
    }

    // Clicks on the resting shade, through the pointer.
    void clicks()
    {
        Supply supply;
        Preview preview(supply);
        preview.click();
        // The spring has started by the time the click returns, so the wait that follows has a
        // settling to catch.
        QVERIFY(preview.window().isAnimating());
        QVERIFY(preview.waitUntilSettled());
        QCOMPARE(preview.window().shadeOffset(), kRaised);  // exactly
        QCOMPARE(preview.window().wallpaperOpacity(), 1.0);
        QCOMPARE(supply.calls, 1);  // raising fetches nothing

        preview.click();
        QVERIFY(preview.waitUntilSettled());
        // With zero expected, QCOMPARE's relative tolerance for doubles vanishes, so even a tiny
        // remainder from the spring would fail here.
        QCOMPARE(preview.window().shadeOffset(), kLowered);
        QCOMPARE(preview.window().wallpaperOpacity(), 0.0);
        QCOMPARE(supply.calls, 2);
        // The fetch has been made when the shade settles, but its result may reach the state
        // later, hence the retrying comparison.
        QTRY_COMPARE(preview.window().state().wallpaper()->id, 2);
    }

    void dragEnds_data()
    {
        QTest::addColumn<bool>("fromRaised");
        QTest::addColumn<int>("travel");      // points, negative upwards
        QTest::addColumn<double>("released");  // where the hand left it
        QTest::addColumn<double>("target");
        QTest::addColumn<int>("fetches");
        // A drag ends at the nearer end: from -100 it is 56 to the top and 100 to the bottom. The
        // midpoint goes down, as it counts as lowered here too.
        QTest::newRow("up 100 to -100") << false << -100 << -100.0 << kRaised << 0;
        QTest::newRow("up 78 to -78, the midpoint") << false << -78 << -78.0 << kLowered << 1;
        QTest::newRow("up 50 to -50") << false << -50 << -50.0 << kLowered << 1;
        // The offset is held between the two ends while dragging, so 200 up stops at -156 and 40
        // down from the bottom stays at 0.
        QTest::newRow("up 200, stopped at the top") << false << -200 << kRaised << kRaised << 0;
        QTest::newRow("down from the bottom") << false << 40 << kLowered << kLowered << 1;
        // From the top the travel adds to -156: 56 down gives -100 and 106 down gives -50.
        QTest::newRow("from the top down 56 to -100") << true << 56 << -100.0 << kRaised << 0;
        QTest::newRow("from the top down 106 to -50") << true << 106 << -50.0 << kLowered << 1;
        QTest::newRow("from the top up, stopped there") << true << -30 << kRaised << kRaised << 0;
    }
    void dragEnds()
    {
        QFETCH(bool, fromRaised);
        QFETCH(int, travel);
        QFETCH(double, released);
        QFETCH(double, target);
        QFETCH(int, fetches);
        Supply supply;
        Preview preview(supply);
        if (fromRaised) {
            preview.click();
            QVERIFY(preview.waitUntilSettled());
        }
        // Taken after the optional raising, so neither the fetch of the first appearance nor the
        // preparation counts towards the drag.
        const int before = supply.calls;
        const QPoint end = preview.dragBy(travel);
        QVERIFY(preview.window().isDragging());
        QCOMPARE(preview.window().shadeOffset(), released);
        preview.release(end);
        QVERIFY(!preview.window().isDragging());
        QVERIFY(preview.window().isAnimating());
        QCOMPARE(AirplaneWindow::dragEndTarget(released, kRaised, kLowered), target);
        QVERIFY(preview.waitUntilSettled());
        QCOMPARE(preview.window().shadeOffset(), target);
        // The start offset stays where the drag began, even after the shade has settled at the
        // other end.
        QCOMPARE(preview.window().startOffset(), fromRaised ? kRaised : kLowered);
        QCOMPARE(supply.calls - before, fetches);
    }

    void dragFollowsThePointer()
    {
        Supply supply;
        Preview preview(supply);
        const QPoint start = preview.grip();
        preview.press(start);
        preview.move(start + QPoint(0, -50));
        QVERIFY(preview.window().isDragging());
        QCOMPARE(preview.window().shadeOffset(), -50.0);
        preview.move(start + QPoint(0, -78));
        QCOMPARE(preview.window().shadeOffset(), -78.0);
        // Opacity follows the offset in proportion: 78 of 156 points raised gives 0.5.
        QCOMPARE(preview.window().wallpaperOpacity(), 0.5);
        preview.move(start + QPoint(0, -300));
        QCOMPARE(preview.window().shadeOffset(), kRaised);
        preview.move(start + QPoint(0, 30));
        QCOMPARE(preview.window().shadeOffset(), kLowered);
        preview.release(start + QPoint(0, 30));
        QVERIFY(preview.waitUntilSettled());
    }

    void dragThreshold_data()
    {
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<bool>("drags");
        // The threshold is 10 points of straight-line distance, reached inclusively: 7 and 7 give
        // about 9.9, a click, while 8 and 6 give exactly 10, a drag.
        QTest::newRow("9 up") << QPoint(0, -9) << false;
        QTest::newRow("7 across and 7 up (9.9)") << QPoint(7, -7) << false;
        QTest::newRow("10 up") << QPoint(0, -10) << true;
        QTest::newRow("8 across and 6 up (10)") << QPoint(8, -6) << true;
    }
    void dragThreshold()
    {
        QFETCH(QPoint, travel);
        QFETCH(bool, drags);
        Supply supply;
        Preview preview(supply);
        const QPoint start = preview.grip();
        preview.press(start);
        preview.move(start + travel);
        QCOMPARE(preview.window().isDragging(), drags);
        // Sideways travel helps to pass the threshold but does not move the shade: (8, -6) puts it
        // at -6. The points spent reaching the threshold count as well, so 10 up gives -10.
        QCOMPARE(preview.window().shadeOffset(), drags ? double(travel.y()) : kLowered);
        preview.release(start + travel);
        // Released short of the threshold it was a click: the shade goes up.
        QVERIFY(preview.waitUntilSettled());
        QCOMPARE(preview.window().shadeOffset(), drags ? kLowered : kRaised);
    }

    void failedFetchKeepsTheWallpaper()
    {
        Supply supply;
        // The first answer goes to the window's appearance, the failure to the first lowering and
        // the empty one to the second.
        supply.answers = {Supply::Answer::wallpaper, Supply::Answer::failure, Supply::Answer::nothing};
        const auto logs = ZarnTest::LogCapture::install();
        Preview preview(supply);
        QTRY_VERIFY(preview.window().state().wallpaper());
        preview.drag(20);  // ends lowered: a fetch, which fails
        QVERIFY(preview.waitUntilSettled());
        QCOMPARE(supply.calls, 2);
        QTRY_VERIFY(!preview.window().state().isLoading());
        QCOMPARE(preview.window().state().wallpaper()->id, 1);
        QCOMPARE(logs->count(Platform::LogFlag::error, QStringLiteral("Failed to fetch window shade wallpaper: ")), 1);
        // Raising makes no fetch, so the view must still show the picture from before the failure.
        preview.click();
        QVERIFY(preview.waitUntilSettled());
        QCOMPARE(preview.window().wallpaperView()->imageURL(), std::optional(QStringLiteral("shade-1")));

        // No wallpaper at all clears it: the placeholder shows.
        preview.click();
        QVERIFY(preview.waitUntilSettled());
        QTRY_COMPARE(supply.calls, 3);
        QTRY_VERIFY(!preview.window().state().wallpaper());
        QCOMPARE(preview.window().wallpaperView()->layer(), WallpaperImageView::Layer::placeholder);
    }

    void springLandsOnItsTarget()
    {
        QCOMPARE(ShadeSpring::progress(0), 0.0);
        // The spring only comes within a thousandth of its target in its running time; that the
        // shade itself rests exactly on the end is checked in clicks().
        const double end = ShadeSpring::progress(ShadeSpring(nullptr).durationMs() / 1000.0);
        QVERIFY2(std::abs(1 - end) < 1e-3, qPrintable(QString::number(end)));
    }
};

ZARN_TEST_MAIN(WindowShadePreviewTest)
#include "tst_WindowShadePreview.moc"

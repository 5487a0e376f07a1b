// The tray menu's model over a real engine (MenuModelFixture.h): the guard
// that keeps a second manual change out, the books each change keeps and
// their order, the error line's cut, and the display target a change is
// recorded under.
#include "MenuModelFixture.h"

#include "Zarn/Menu/WallpaperActivity.h"
#include "Zarn/Menu/WallpaperHistoryStore.h"

#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperApplyError.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"
#include "ZarnKit/Mac/WallpaperDownloadError.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"
#include "ZarnKit/Mac/WallpaperFailureSentence.h"
#include "ZarnKit/API/HTTPError.h"
#include "ZarnPublicAPI/ZarnNetworkError.h"
#include "ZarnPublicAPI/ZarnPublicAPIError.h"

#include "JpegImage.h"

#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"

#include "Platform/AnalyticsService.h"
#include "Platform/Await.h"
#include "Platform/FileSystemError.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace ZarnKit;
using Zarn::MacMenuBarModel;
using Origin = ZarnAnalytics::MacApplyOrigin;
using ZarnTesting::CatalogueFault;

// Lets QTest's data columns carry these types, which are stored as QVariant.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(ZarnKit::DisplayTarget)

namespace {
// The route today's wallpaper is fetched from, where bookkeepingOrder() sets its server error.
const QString kToday = QStringLiteral("/v3/wallpapers/today");

// Runs the event loop until the task has ended; what it threw, or null.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task)
{
    // A result is dropped, as callers ask only for the failure. Exceptions reach this point
    // because waitFor() rethrows what ended the task.
    try {
        (void)Platform::waitFor(std::move(task));
    } catch (...) {
        // The pointer keeps the exception alive after this handler ends, so the caller can rethrow
        // it to look at its type.
        return std::current_exception();
    }
    return {};
}
}  // namespace

// The fixture, with its server, clock and engine, serves the whole run; the fake desktop and the
// model are new for each test. Tests steer a change through the server's faults and the desktop's
// refusals, start it on the model, and then compare the books: error line, automation record,
// analytics event and history.
class MacMenuBarModelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ZarnTest::MenuModelFixture> fixture_;
    // Shared with the model, so a test can set refusals before a change and read the pictures
    // after it.
    std::shared_ptr<ZarnTest::FakeDesktopBackend> desktop_;
    std::unique_ptr<MacMenuBarModel> model_;
    // Installed once for the run, so tests that compare whole lists of messages clear it first.
    std::shared_ptr<ZarnTest::LogCapture> log_;

    // The entries of the current model, newest first.
    QList<WallpaperHistoryEntry> history() const { return model_->history().entries(); }
    // Bytes of every file in `folder`.
    static qint64 bytesIn(const QString& folder)
    {
        // QDir leaves hidden files out unless asked; counting them keeps a hidden file in the
        // folder from escaping the budget check.
        qint64 total = 0;
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) total += file.size();
        return total;
    }
    // Waits up to twenty seconds and returns false if a change is still running then.
    bool changeEnded() const
    {
        return QTest::qWaitFor([&] { return !model_->isApplying(); }, 20000);
    }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::MenuModelFixture>();
        log_ = ZarnTest::LogCapture::install();
    }

    // A fresh model has no error line, no history and the target "All Displays", which the tests
    // count on as their starting point.
    void init()
    {
        desktop_ = std::make_shared<ZarnTest::FakeDesktopBackend>();
        model_ = fixture_->model(desktop_);
    }

    // A change still running is waited for, so that the model is not destroyed in the middle of
    // it. This matters most after a test that failed and returned early.
    void cleanup()
    {
        QVERIFY(changeEnded());
        model_.reset();
    }

    // While a menu change runs, a by-id change throws at once and touches
    // nothing; a today-or-random request and a history re-apply are dropped.
    void oneManualChangeAtATime()
    {
        // The task runs from the call up to its first wait, so the change is already marked as
        // running here. It is held, not awaited, to keep it unfinished while the others are tried.
        auto running = model_->applyWallpaper(WallpaperSource::today, Origin::menu);
        QVERIFY(model_->isApplying());
        QCOMPARE(model_->currentOperation(), WallpaperSource::today);

        // This call reports to a caller that waits for a result, so it has to throw; the two
        // dropped below have nobody to tell and just end.
        const std::exception_ptr refused = failureOf(model_->applyWallpaper(1001, std::nullopt, Origin::detail));
        QVERIFY(refused);
        // Rethrown to get at the kind: any other error would also be non-null but would mean that
        // the change had really started.
        try {
            std::rethrow_exception(refused);
        } catch (const WallpaperApplyError& error) {
            QCOMPARE(error.kind(), WallpaperApplyError::Case::alreadyInProgress);
        } catch (...) {
            QFAIL(qPrintable(Platform::describeCurrentException(refused)));
        }
        QCOMPARE(model_->applyingWallpaperID(), std::nullopt);

        Platform::waitFor(model_->applyWallpaper(WallpaperSource::random, Origin::menu));
        // Still the first source. A dropped request must not overwrite it, or trying the last
        // request again would fetch something else.
        QCOMPARE(model_->lastRequestedSource(), WallpaperSource::today);
        // A complete entry for another wallpaper, so that the running change is what stops it and
        // not a fault in the entry.
        Platform::waitFor(model_->applyHistoryEntry(WallpaperHistoryEntry(
            QUuid::createUuid(), Platform::Timestamp::now(), WallpaperSource::random, WallpaperChangeTrigger::manual, 1002,
            QStringLiteral("http://127.0.0.1/x"), QStringLiteral("All Displays"), 0)));
        QCOMPARE(model_->applyingHistoryEntryID(), std::nullopt);

        // Only now is the first change carried to its end; the attempts in between must not have
        // disturbed it.
        Platform::waitFor(std::move(running));
        // The one change that ran is all that was recorded.
        QCOMPARE(model_->lastError(), std::nullopt);
        QCOMPARE(history().size(), 1);
        QCOMPARE(history().front().source(), WallpaperSource::today);
        const QList<QJsonObject> events = fixture_->events(QStringLiteral("mac_set_wallpaper"), 1);
        QCOMPARE(events.size(), 1);
        QCOMPARE(ZarnTest::MenuModelFixture::param(events.front(), "from"), QStringLiteral("menu"));
        // A refused second change is not a failed one and sends no failure event.
        QCOMPARE(fixture_->events(QStringLiteral("mac_set_wallpaper_failed"), 0).size(), 0);
    }

    // The expected steps carry counts that prove the order. "0 events, 0 entries" at the
    // automation's record means that neither the event nor the history entry was there yet;
    // "history: 1 event" means the event came before the entry.
    void bookkeepingOrder_data()
    {
        QTest::addColumn<bool>("byID");
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("event");

        const QStringList success{QStringLiteral("error line"), QStringLiteral("automation: success, 0 events, 0 entries"),
                                  QStringLiteral("history: 1 event"), QStringLiteral("marker cleared")};
        // A failed change leaves out the history step, but its marker is still cleared.
        const QStringList failure{QStringLiteral("error line"), QStringLiteral("automation: failure, 0 events, 0 entries"),
                                  QStringLiteral("marker cleared")};
        // One display of two refusing leaves the change a success: it gets an error line, but also
        // the success event and a history entry.
        const QString partly = QStringLiteral("Failed on 1 display(s).");
        const QString status500 = QStringLiteral("The server sent no wallpaper.");
        QTest::newRow("today, one display refused") << false << false << success << partly << QStringLiteral("mac_set_wallpaper");
        QTest::newRow("by id, one display refused") << true << false << success << partly << QStringLiteral("mac_set_wallpaper");
        QTest::newRow("today, server error") << false << true << failure << status500 << QStringLiteral("mac_set_wallpaper_failed");
        QTest::newRow("by id, server error") << true << true << failure << status500 << QStringLiteral("mac_set_wallpaper_failed");
    }

    // The error line first, then the automation's record (which the mirror
    // follows at once), then the event, then the history entry; the running
    // change's marker is cleared last.
    void bookkeepingOrder()
    {
        QFETCH(bool, byID);
        QFETCH(bool, serverFails);
        QFETCH(QStringList, steps);
        QFETCH(QString, lastError);
        QFETCH(QString, event);

        // Set for the failing rows too, where it plays no part because the server's error comes
        // before a display is reached.
        desktop_->refusing.insert(QStringLiteral("HDMI-2"));
        if (serverFails) {
            // Both routes fail, so one setup serves both kinds of change. Wallpaper 1003 is the
            // one the server gives for today, so both kinds expect the same id below.
            fixture_->server().setFault(kToday, ZarnTesting::CatalogueFault::withStatus(500));
            fixture_->server().setFault(QStringLiteral("/v3/wallpapers/1003"), ZarnTesting::CatalogueFault::withStatus(500));
        }
        auto& analytics = Platform::AnalyticsService::shared();
        // Taken anew at the error line, the first step, so that events() counts just what was
        // queued since then.
        std::size_t eventsBefore = 0;
        QStringList seen;
        const auto events = [&] { return int(analytics.queuedEventCount() - eventsBefore); };
        connect(model_.get(), &MacMenuBarModel::lastErrorChanged, this, [&] {
            eventsBefore = analytics.queuedEventCount();
            seen << QStringLiteral("error line");
        });
        // Notes what is already queued and stored at the moment of the signal. Reading these
        // counts after the change would show only the final state, not the order.
        connect(model_.get(), &MacMenuBarModel::runtimeChanged, this, [&] {
            seen << QStringLiteral("automation: %1, %2 events, %3 entries")
                        .arg(model_->runtime().lastFailure ? QStringLiteral("failure") : QStringLiteral("success"))
                        .arg(events())
                        .arg(history().size());
        });
        connect(&model_->history(), &Zarn::WallpaperHistoryStore::entriesChanged, this,
                [&] { seen << QStringLiteral("history: %1 event").arg(events()); });
        const auto cleared = [&] { seen << QStringLiteral("marker cleared"); };
        // The signal comes when the marker is set as well as when it is cleared; only the clearing
        // is noted. The two kinds of change have a marker each, and a run is expected to clear
        // just one.
        connect(model_.get(), &MacMenuBarModel::currentOperationChanged, this, [&] {
            if (!model_->currentOperation()) cleared();
        });
        connect(model_.get(), &MacMenuBarModel::applyingWallpaperIDChanged, this, [&] {
            if (!model_->applyingWallpaperID()) cleared();
        });

        // The by-id change throws when the server fails, so its exception is caught and dropped;
        // the menu's change ends normally and leaves its error to the model.
        if (byID)
            (void)failureOf(model_->applyWallpaper(1003, WallpaperSource::today, Origin::detail));
        else
            Platform::waitFor(model_->applyWallpaper(WallpaperSource::today, Origin::menu));

        // Compares the whole sequence, so a step that is missing, repeated or out of place fails.
        QCOMPARE(seen, steps);
        // A part is enough, as the line may say more than the count of failed displays.
        QVERIFY2(model_->lastError().value_or(QString()).contains(lastError), qPrintable(model_->lastError().value_or("none")));
        // After a partial success the menu has an error line but the automation records no
        // failure. After a server error both hold the same text.
        QCOMPARE(model_->runtime().lastFailure, serverFails ? model_->lastError() : std::nullopt);
        // This sentence has 29 characters, one under the limit, so the status row shows it whole.
        if (serverFails) QCOMPARE(model_->statusMessage(), lastError);
        const QList<QJsonObject> sent = fixture_->events(event, 1);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(ZarnTest::MenuModelFixture::param(sent.front(), "source"), QStringLiteral("today"));
        QCOMPARE(ZarnTest::MenuModelFixture::param(sent.front(), "from"), byID ? QStringLiteral("detail") : QStringLiteral("menu"));
        if (serverFails) {
            QVERIFY(history().isEmpty());
            return;
        }
        QCOMPARE(ZarnTest::MenuModelFixture::param(sent.front(), "failed_displays"), QStringLiteral("1"));
        QCOMPARE(ZarnTest::MenuModelFixture::param(sent.front(), "display"), QStringLiteral("all"));
        const WallpaperHistoryEntry entry = history().front();
        QCOMPARE(entry.trigger(), WallpaperChangeTrigger::manual);
        QCOMPARE(entry.wallpaperID(), 1003);
        QCOMPARE(entry.failedDisplayCount(), 1);
        QCOMPARE(entry.displayTargetTitle(), QStringLiteral("All Displays"));
        // Equal though time has passed, because the date comes from the fixture's clock, which
        // moves only when a test advances it.
        QCOMPARE(entry.date(), Platform::Timestamp::fromDateTime(fixture_->clock().now()));
    }

    // The limit is 30 characters with the dots included, so a cut text keeps its first 27. The
    // sentence here has 29: with one more dot it makes 30 and stays whole, with two it makes 31
    // and ends after "be se", followed by three dots.
    void statusMessageCut_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString twentyNine = QStringLiteral("The picture could not be set!");
        QTest::newRow("30 characters, whole") << twentyNine + QStringLiteral(".") << twentyNine + QStringLiteral(".");
        QTest::newRow("31 characters, cut") << twentyNine + QStringLiteral("..") << QStringLiteral("The picture could not be se...");
        // A family emoji is one character of seven code units; cut by code
        // units, the first would be 27 units of 30 characters, the second torn apart.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // Far more than 30 code units but exactly 30 characters, so nothing is cut.
        QTest::newRow("30 characters of emoji, whole") << family.repeated(30) << family.repeated(30);
        // One character over: 27 whole families and three dots, again 30 characters.
        QTest::newRow("31 characters of emoji, cut") << family.repeated(31) << family.repeated(27) + QStringLiteral("...");
    }

    // The activity's failure, else the error line while idle; cut only above 30.
    void statusMessageCut()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Made before the update, so that the one change of text is seen to be announced once.
        QSignalSpy changed(model_.get(), &MacMenuBarModel::statusMessageChanged);
        model_->activity().update(WallpaperApplyActivity::failed(message));
        QCOMPARE(model_->statusMessage(), shown);
        QCOMPARE(changed.count(), 1);
        // While a change runs there is no error line.
        model_->activity().update(WallpaperApplyActivity::fetching(WallpaperSource::random));
        // A new change hides the old failure at once, even before it is known how it will end.
        QCOMPARE(model_->statusMessage(), std::nullopt);
        model_->activity().update(WallpaperApplyActivity::idle());
        // Idle shows the model's error line, which is empty here because the failure was put into
        // the activity directly and no change of the model's failed.
        QCOMPARE(model_->statusMessage(), std::nullopt);
    }

    // Errors from different layers must come out alike: a refused connection reads the same from
    // the downloader as from the session, and a bad status the same for an image as for the
    // catalogue. The original words are chosen so that a leak of them would show.
    void aFailureReadsAsASentence_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("sentence");
        const QUrl image(QStringLiteral("http://127.0.0.1:9/images/1001.jpg"));
        const QString unreachable = QStringLiteral("Could not reach the server.");
        const QString timedOut = QStringLiteral("The server did not answer.");
        const QString noWallpaper = QStringLiteral("The server sent no wallpaper.");
        const QString unreadable = QStringLiteral("The picture could not be read.");
        // Takes the error by its own type, so the pointer holds the full object and the type can
        // still be recognised when it is rethrown.
        const auto of = [](auto error) { return std::make_exception_ptr(std::move(error)); };
        using ZarnPublicAPI::ZarnNetworkError;
        QTest::newRow("connection refused") << of(ZarnNetworkError(QNetworkReply::ConnectionRefusedError, "Connection refused"))
                                            << unreachable;
        QTest::newRow("host not found") << of(ZarnNetworkError(QNetworkReply::HostNotFoundError, "Host cdn.example not found"))
                                        << unreachable;
        QTest::newRow("download timed out") << of(ZarnNetworkError(QNetworkReply::TimeoutError, "The request timed out."))
                                            << timedOut;
        QTest::newRow("session refused") << of(HTTPError::transport(QNetworkReply::ConnectionRefusedError, "Connection refused", image))
                                         << unreachable;
        QTest::newRow("session timed out") << of(HTTPError::timedOut(image)) << timedOut;
        // A status that is neither success nor error has to end in a sentence as well.
        QTest::newRow("HTTP 100") << of(WallpaperDownloadError::httpStatus(100)) << noWallpaper;
        QTest::newRow("image 404") << of(WallpaperDownloadError::httpStatus(404)) << noWallpaper;
        QTest::newRow("catalogue 503") << of(ZarnPublicAPI::ZarnPublicAPIError::httpStatus(503)) << noWallpaper;
        QTest::newRow("session status") << of(HTTPError::unacceptableStatusCode(502, image)) << noWallpaper;
        // A wrong content type counts as the server sending no wallpaper. Once the type is right
        // but the bytes do not decode, the picture is what could not be read.
        QTest::newRow("not an image") << of(WallpaperDownloadError::unsupportedContentType(QStringLiteral("text/html")))
                                      << noWallpaper;
        QTest::newRow("too large") << of(WallpaperDownloadError::tooLarge(256 * 1024 * 1024)) << unreadable;
        QTest::newRow("not a picture") << of(WallpaperDownloadError::notAPicture(QStringLiteral("its bytes do not decode")))
                                       << unreadable;
        // The error carries a folder in the user's home; the sentence has to tell what failed
        // without it.
        QTest::newRow("cache folder") << of(Platform::FileSystemError(QStringLiteral("create the folder"),
                                                                      QStringLiteral("/home/ada/.cache/zarn/wallpapers"),
                                                                      QStringLiteral("Not a directory")))
                                      << QStringLiteral("Could not save the picture.");
        // Desktop messages that name a file are replaced as a whole by a general sentence, while
        // the row for an unsupported desktop keeps its text unchanged.
        QTest::newRow("desktop naming a file")
            << of(WallpaperApplyError::allDisplaysFailed(QStringLiteral("The picture file does not exist: /tmp/a.jpg")))
            << QStringLiteral("The wallpaper could not be applied to any selected display.");
        // The program's own sentences stay.
        const QString unsupported = QStringLiteral("This desktop is not supported: Zarn cannot set its wallpaper.");
        QTest::newRow("unsupported desktop") << of(WallpaperApplyError::allDisplaysFailed(unsupported)) << unsupported;
        QTest::newRow("no image address") << of(WallpaperApplyError::invalidImageURL())
                                          << QStringLiteral("The wallpaper does not contain a valid image URL.");
        QTest::newRow("running") << of(WallpaperApplyError::alreadyInProgress())
                                 << QStringLiteral("A wallpaper change is already running.");
    }

    // The menu's status row, the detail page and the automation read a
    // sentence: never the network's words, a status code or a local path.
    void aFailureReadsAsASentence()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, sentence);
        // Compared in full, so any detail left over from the error fails the row.
        QCOMPARE(ZarnKit::wallpaperFailureSentence(failure), sentence);
    }

    void capturedTarget_data()
    {
        QTest::addColumn<bool>("byID");
        QTest::newRow("random") << false;
        QTest::newRow("by id") << true;
    }

    // A target chosen while a change runs does not rename where that change
    // went: its event and its history entry name the target it started with.
    void capturedTarget()
    {
        QFETCH(bool, byID);
        // An edited copy: the preferences take effect only when they are handed to the automation
        // below, after the change has begun.
        WallpaperAutomationPreferences main = model_->preferences();
        main.displayTarget = DisplayTarget::mainDisplay();

        // The two calls return different task types, so each has a holder of its own. An optional
        // lets the task be started in one branch and awaited in another, with the update in
        // between.
        std::optional<QCoro::Task<>> menuChange;
        std::optional<QCoro::Task<WallpaperApplyResult>> detailChange;
        if (byID)
            detailChange.emplace(model_->applyWallpaper(1002, WallpaperSource::random, Origin::detail));
        else
            menuChange.emplace(model_->applyWallpaper(WallpaperSource::random, Origin::menu));
        // The task has already started and taken its target, so this falls into the running
        // change. Before the start it would simply choose the target.
        model_->automation().update(main);
        // Shows that the new choice was really taken over; otherwise the checks below would pass
        // without testing anything.
        QCOMPARE(model_->preferences().displayTarget, DisplayTarget::mainDisplay());
        if (byID)
            Platform::waitFor(std::move(*detailChange));
        else
            Platform::waitFor(std::move(*menuChange));

        QCOMPARE(history().size(), 1);
        QCOMPARE(history().front().displayTargetTitle(), QStringLiteral("All Displays"));
        const QList<QJsonObject> sent = fixture_->events(QStringLiteral("mac_set_wallpaper"), 1);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(ZarnTest::MenuModelFixture::param(sent.front(), "display"), QStringLiteral("all"));
        // Both screens took the picture: the change went to all of them.
        QCOMPARE(desktop_->setConnectors(), (QStringList{QStringLiteral("DP-1"), QStringLiteral("HDMI-2")}));
    }

    // One choice by role and one by identity, the second naming a display that is not attached.
    // Both must widen to all displays, not fail for want of a match.
    void aKeptOneDisplayChoiceMeansAllWhereOnePictureCoversThem_data()
    {
        QTest::addColumn<DisplayTarget>("stored");
        QTest::newRow("main display") << DisplayTarget::mainDisplay();
        QTest::newRow("a detached display")
            << DisplayTarget::display(QStringLiteral("0FF1CE00-0000-5000-8000-000000000000"), QStringLiteral("Studio"));
    }

    // A choice of one display, kept from a desktop with a picture per
    // display: the change goes to all displays, and its log and books say so;
    // the stored choice stays.
    void aKeptOneDisplayChoiceMeansAllWhereOnePictureCoversThem()
    {
        QFETCH(DisplayTarget, stored);
        // Replaces the desktop from init(), which sets a picture per display. The scope belongs to
        // the backend, so the model has to be built again over the new one.
        desktop_ = std::make_shared<ZarnTest::FakeDesktopBackend>(Platform::DesktopBackend::Scope::allScreens);
        model_ = fixture_->model(desktop_);
        WallpaperAutomationPreferences preferences = model_->preferences();
        preferences.displayTarget = stored;
        model_->automation().update(preferences);
        // displayTarget() is the target in force, while preferences() holds the stored one. They
        // differ on this desktop, and the last check makes sure that the stored one is not
        // overwritten.
        QCOMPARE(model_->displayTarget(), DisplayTarget::allDisplays());
        // Drops what building the model and changing the preferences logged, as the messages are
        // compared as a full list.
        log_->clear();

        Platform::waitFor(model_->applyWallpaper(WallpaperSource::today, Origin::menu));

        QCOMPARE(model_->lastError(), std::nullopt);
        // One call on one connector is enough, because the backend covers the other display with
        // it; the log below still counts two displays.
        QCOMPARE(desktop_->setConnectors(), QStringList{QStringLiteral("DP-1")});
        QCOMPARE(log_->messages(Platform::LogFlag::info, QStringLiteral("WallpaperApplyCoordinator")),
                 (QStringList{QStringLiteral("Applying today wallpaper to All Displays (the desktop sets one picture for all "
                                             "displays; %1 was chosen)").arg(stored.title()),
                              QStringLiteral("Wallpaper 1003 applied to 2 display(s)")}));
        QCOMPARE(history().front().displayTargetTitle(), QStringLiteral("All Displays"));
        const QList<QJsonObject> sent = fixture_->events(QStringLiteral("mac_set_wallpaper"), 1);
        QCOMPARE(ZarnTest::MenuModelFixture::param(sent.value(0), "display"), QStringLiteral("all"));
        QCOMPARE(model_->preferences().displayTarget, stored);
    }

    // Both displays refuse for one cause, each naming itself: the menu's
    // line and the automation's record tell the cause.
    void theMenuTellsTheCauseBothDisplaysShare()
    {
        using Failure = ZarnTest::FakeDesktopBackend::Failure;
        // Each display's full message differs by its name, so the two can be seen as one cause
        // only through the separate cause text.
        const QString text = QStringLiteral("Plasma refused the picture for %1: Widgets are locked");
        desktop_->failures = {Failure{QStringLiteral("DP-1"), text.arg(QStringLiteral("DP-1")), QStringLiteral("Widgets are locked")},
                              Failure{QStringLiteral("HDMI-2"), text.arg(QStringLiteral("HDMI-2")), QStringLiteral("Widgets are locked")}};

        Platform::waitFor(model_->applyWallpaper(WallpaperSource::today, Origin::menu));

        // The bare cause, once, without the display names. Both displays failed, so the automation
        // records it as a failure too, unlike a change that one display refused.
        QCOMPARE(model_->lastError(), QStringLiteral("Widgets are locked"));
        QCOMPARE(model_->statusMessage(), QStringLiteral("Widgets are locked"));
        QCOMPARE(model_->runtime().lastFailure, QStringLiteral("Widgets are locked"));
    }

    // A session no desktop backend serves: every display fails for that one
    // reason, each display's line is logged, and the menu and the automation
    // say what it is.
    void anUnsupportedDesktopSaysSo()
    {
        // A made-up session environment, so the result does not depend on the desktop the test
        // runs under.
        QProcessEnvironment session;
        session.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("Hyprland"));
        session.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        session.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
        // The backend is chosen by the program's own selection, not taken from the fake; desktop_
        // has no part in this model.
        model_ = fixture_->model(MacMenuBarModel::sessionDesktop(session));
        log_->clear();

        Platform::waitFor(model_->applyWallpaper(WallpaperSource::today, Origin::menu));

        const QString reason = QStringLiteral("This desktop is not supported: Zarn cannot set its wallpaper.");
        QCOMPARE(model_->lastError(), reason);
        QCOMPARE(model_->runtime().lastFailure, reason);
        // One line for each display and then one for the change as a whole, in this order. The
        // catalogue was still asked, since the lines name wallpaper 1003.
        QCOMPARE(log_->messages(Platform::LogFlag::error, QStringLiteral("WallpaperApplyCoordinator")),
                 (QStringList{QStringLiteral("Wallpaper 1003 failed on DP-1: ") + reason,
                              QStringLiteral("Wallpaper 1003 failed on View & Co: ") + reason,
                              QStringLiteral("Apply failed: ") + reason}));
        // No display took the picture, so there is nothing to set again from the history.
        QVERIFY(history().isEmpty());
    }

    // Forty changes of different pictures under a budget of about sixteen of
    // them: after each the downloaded pictures fit the budget, the oldest
    // going first, but the pictures the displays show (the second display
    // keeps the first one) and those of the newest history entries stay.
    // Setting a history entry whose picture went downloads it again.
    void theWallpaperCacheKeepsToItsBudget()
    {
        const QString origin = fixture_->server().serverURL().toString();
        // Gives each change a picture of its own size and so an address of its own: change 0 asks
        // for 240x135, change 39 for 279x135. With one shared address the cache could answer from
        // a single file.
        const auto sizeText = [](int change) { return QStringLiteral("%1x135").arg(240 + change); };
        // A catalogue record with the same address in all its image fields, so whichever one the
        // change takes leads to the same picture.
        const auto record = [&](int change) {
            const QString image = origin + QStringLiteral("/images/1001?size=") + sizeText(change);
            return QJsonDocument(QJsonObject{{"id", 5000 + change}, {"imageUrl", image}, {"mediumThumbnail", image},
                                             {"smallThumbnail", image}})
                .toJson(QJsonDocument::Compact);
        };
        // Measured on the smallest of the pictures, the one for change 0. The later ones are a
        // little wider, so the budget holds about sixteen, not exactly.
        const qint64 budget = 16 * ZarnTesting::generateJpeg(1001, QSize(240, 135)).size();
        // Built again with the small budget; the model from init() has the fixture's usual one.
        model_ = fixture_->model(desktop_, budget);
        const QString folder = WallpaperDownloadService::cacheDirectoryURL().toLocalFile();

        for (int change = 0; change < 40; ++change) {
            const qint64 id = 5000 + change;
            // The catalogue has no such wallpaper: the record is the answer.
            fixture_->server().setFault(QStringLiteral("/v3/wallpapers/%1").arg(id), CatalogueFault::withStatus(200, record(change)));
            (void)Platform::waitFor(model_->applyWallpaper(id, std::nullopt, Origin::detail));
            // From the second change on only the main display is set. The second display thus
            // keeps picture 5000, which becomes the oldest file and may still not be removed.
            if (change == 0) {
                WallpaperAutomationPreferences main = model_->preferences();
                main.displayTarget = DisplayTarget::mainDisplay();
                model_->automation().update(main);
            }
            // Checked after each change, not just at the end, so a folder that outgrows its budget
            // for a while is caught as well.
            QVERIFY2(bytesIn(folder) <= budget, qPrintable(QStringLiteral("after change %1").arg(change)));
        }

        const QList<WallpaperHistoryEntry> entries = history();
        QCOMPARE(entries.size(), 40);
        // Looks the file up by wallpaper id and image address; the result is empty when the
        // picture has been removed.
        const auto cached = [](const WallpaperHistoryEntry& entry) {
            return WallpaperDownloadService::cachedFileURL(entry.wallpaperID(), entry.imageUrl());
        };
        // A missing file becomes an empty path, so the comparison fails with both values shown.
        // The last entry is the oldest, the one the second display still holds.
        QCOMPARE(desktop_->pictures.value(QStringLiteral("HDMI-2")).filePath, cached(entries.last()).value_or(QUrl()).toLocalFile());
        QCOMPARE(desktop_->pictures.value(QStringLiteral("DP-1")).filePath, cached(entries.first()).value_or(QUrl()).toLocalFile());
        // Newest first: the newest entries keep their pictures, the oldest
        // (but the one still shown) lost theirs; the budget is used, not emptied.
        // Files of one clock tick may go in either order, so only the ends are checked.
        qsizetype kept = 0;
        for (qsizetype index = 0; index < entries.size(); ++index) {
            if (cached(entries.at(index))) ++kept;
            if (index <= WallpaperCacheUpkeep::kKeptHistoryEntries)
                QVERIFY2(cached(entries.at(index)), qPrintable(QStringLiteral("entry %1").arg(index)));
            // With 40 entries these are the indexes 34 to 38, the changes 5 down to 1. Index 39 is
            // left out because its picture is still on a display.
            if (index >= entries.size() - 6 && index < entries.size() - 1)
                QVERIFY2(!cached(entries.at(index)), qPrintable(QStringLiteral("entry %1").arg(index)));
        }
        // Both ends matter: too few would mean that the upkeep throws away more than the budget
        // asks for, 35 or more that the old pictures did not go.
        QVERIFY2(kept > WallpaperCacheUpkeep::kKeptHistoryEntries + 2 && kept < entries.size() - 5, qPrintable(QString::number(kept)));

        // Index 38 of 40 is change 1, the oldest entry whose picture is on no display and so was
        // removed.
        const WallpaperHistoryEntry pruned = entries.at(entries.size() - 2);
        // Forgets the first download of this picture, so that the count below covers just the one
        // made for the history entry.
        fixture_->server().clearRequests();
        Platform::waitFor(model_->applyHistoryEntry(pruned));
        QVERIFY(cached(pruned));
        qsizetype downloads = 0;
        for (const auto& recorded : fixture_->server().requests(QStringLiteral("/images/1001")))
            if (recorded.request.query.queryItemValue(QStringLiteral("size")) == sizeText(1)) ++downloads;
        QCOMPARE(downloads, 1);
        // A picture fetched again takes up room like a new one, so others have to make way for it.
        QVERIFY(bytesIn(folder) <= budget);
        // The second display still shows it, as the entry was set on the main display alone.
        QVERIFY(cached(entries.last()));
    }

    // Opening the menu stamps the time and lets a change that fell due run.
    void menuOpening()
    {
        // The expected preferences: the present ones with this flag changed. Comparing the whole
        // shows that switching the automation on alters nothing else.
        WallpaperAutomationPreferences on = model_->preferences();
        on.isEnabled = true;
        model_->setAutomationEnabled(true);
        QCOMPARE(model_->preferences(), on);
        // Switching on has to plan a next run, or there would be nothing to fall due.
        QVERIFY(model_->runtime().nextRun);
        // Moves the fixture's clock beyond the planned run without waiting. The change should
        // start when the menu opens.
        fixture_->clock().advance(6 * 3600 + 1);
        model_->handleMenuDidBeginTracking();
        QCOMPARE(model_->menuOpenedAt(), fixture_->clock().now());
        // The change runs on in the event loop after the call has returned, so its history entry
        // is waited for.
        QVERIFY(QTest::qWaitFor([&] { return history().size() == 1; }, 20000));
        // Tells the change apart from one the user asked for, which would be recorded as manual.
        QCOMPARE(history().front().trigger(), WallpaperChangeTrigger::automatic);
        QCOMPARE(model_->lastError(), std::nullopt);
        QCOMPARE(model_->currentOperation(), std::nullopt);
    }
};

ZARN_TEST_MAIN(MacMenuBarModelTest)
#include "tst_MacMenuBarModel.moc"

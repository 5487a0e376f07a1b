// One automatic change end to end: the automation coordinator over the real
// apply coordinator (public API client and download service against the
// local catalogue server, the display service over the test session's Xvfb
// monitors, the X11 root window), the real settings file, and the analytics
// service posting to the catalogue server's collector. Only time is the
// test's: each timer ends from the event loop and moves the clock to its
// deadline, so an hour passes at once.
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "Velmora/App.h"

#include "AnalyticsCollectorRoutes.h"
#include "CatalogueServer.h"

#include "tests/support/AnalyticsResource.h"
#include "tests/support/AutomationFakes.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QtTest>

using namespace ZarnKit;
using Platform::Timestamp;

namespace {
// The server's constructor and the API client's jwtSecret both take this constant, so the two ends
// have to change together.
const QByteArray kSecret = QByteArrayLiteral("automation-e2e-secret-0123456789");

// Ends from the event loop, the clock moved on to its deadline, unless the
// test holds the timers.
class EventLoopTimer final : public Platform::WallClockTimer {
public:
    // held is kept by reference, so the test can flip its flag after the timer was made. The flag
    // therefore has to outlive every timer.
    EventLoopTimer(ZarnTest::FakeClock clock, const bool& held) : clock_(std::move(clock)), held_(held)
    {
        // One start() gives at most one timeout.
        arrival_.setSingleShot(true);
        connect(&arrival_, &QTimer::timeout, this, [this] {
            // A held timer returns with active_ still true and its deadline kept, which is how the
            // test later finds the next change planned but not run.
            if (held_) return;
            // Moves the clock forward only. A deadline that has already passed leaves the time as
            // it is.
            if (clock_.now() < deadline_) clock_.set(deadline_);
            // Cleared before the signal, since a slot may call start() again from inside
            // timeout(). Clearing it afterwards would mark that new plan as inactive.
            active_ = false;
            emit timeout();
        });
    }
    void start(const QDateTime& deadline) override
    {
        deadline_ = deadline;
        active_ = true;
        // A zero interval ends on a later pass of the event loop, not inside start(), so the
        // caller can finish its own bookkeeping before timeout() arrives.
        arrival_.start(0);
    }
    void stop() override
    {
        active_ = false;
        arrival_.stop();
    }
    bool isActive() const override { return active_; }
    QDateTime deadline() const { return deadline_; }

private:
    ZarnTest::FakeClock clock_;
    const bool& held_;
    QDateTime deadline_;
    bool active_ = false;
    QTimer arrival_;
};
}  // namespace

class WallpaperAutomationEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions of the whole class, not just this one.
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs the test session's X server");
        // Replaced before the app's set-up on the next line, so that nothing set up there starts
        // out with another keychain.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
    }

    void scheduledChangeSetsThePicture()
    {
        ZarnTesting::CatalogueServer server(kSecret);
        // The order matters from here to the analytics set-up: the server must be running before
        // its address is written into the resource, and the resource must be in place before
        // setup() is called.
        server.start();
        QVERIFY(ZarnTest::installAnalyticsResource(
            environment_.root() + QStringLiteral("/resources"),
            server.serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));
        ZarnAnalytics::setup();

        // Declared ahead of the client and the download service that are given its address. Locals
        // go in reverse order, so the session is destroyed after them.
        QNetworkAccessManager session;
        auto api = std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(
            ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = server.publicAPIBaseURL(), .jwtSecret = kSecret}, &session,
            []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> {
                co_return ZarnPublicAPI::ZarnRequestContext{.issuer = "com.zarn.app", .subject = "tester", .authToken = {}, .metadata = {}};
            });
        auto displays = std::make_shared<DisplayService>();
        // With two monitors, aiming at the main display is a real choice, and the later checks on
        // that display mean something.
        QCOMPARE(displays->availableDisplays().size(), 2);
        // Shared by the wallpaper service, which sets the picture, and the end of the test, which
        // reads it back.
        std::shared_ptr<Platform::DesktopBackend> desktop = Platform::makeX11RootWindowBackend();
        WallpaperApplyCoordinator apply(
            api, std::make_shared<WallpaperDownloadService>(&session), std::make_shared<DesktopWallpaperService>(desktop, displays),
            [displays](const DisplayTarget& target) { return displays->targetResolution(target); }, {});

        // Hourly changes of today's wallpaper on the main display.
        Platform::UserDefaults& settings = *Platform::UserDefaults::standard();
        const WallpaperAutomationPreferences preferences(true, WallpaperSource::today, WallpaperRotationInterval::oneHour,
                                                         DisplayTarget::mainDisplay());
        // Stored before the coordinator is built. The test passes it no preferences directly, so
        // the schedule can only come from these settings.
        settings.set(QString::fromLatin1(WallpaperAutomationCoordinator::kPreferencesKey), Platform::Json::encode(preferences));

        ZarnTest::FakeClock clock(QDateTime::currentDateTimeUtc());
        // Taken before a timer can move the clock, as the base for the expected hour.
        const QDateTime launch = clock.now();
        bool held = false;
        // The coordinator is handed the ownership of each timer; the QPointer becomes null when a
        // timer is destroyed, which the check on the last one relies on.
        QList<QPointer<EventLoopTimer>> timers;
        WallpaperAutomationCoordinator automation(
            apply, settings, clock.function(), std::make_shared<ZarnTest::FakeScreenPower>(),
            [&] {
                auto timer = std::make_unique<EventLoopTimer>(clock, held);
                timers << timer.get();
                return timer;
            },
            nullptr);
        QList<Timestamp> successes;
        WallpaperApplyResult result;
        std::optional<std::pair<WallpaperSource, DisplayTarget>> attributed;
        automation.setOnApplySuccess([&](Timestamp date, const WallpaperApplyResult& applied, WallpaperSource source,
                                         const DisplayTarget& target) {
            // A list and not a single value, so that a second change would show in the count.
            successes << date;
            result = applied;
            attributed.emplace(source, target);
            held = true;  // the next plan stays planned
        });
        automation.start();

        // Success is reported from within the change, so the wait also covers the apply
        // coordinator coming to rest.
        QTRY_VERIFY_WITH_TIMEOUT(!successes.isEmpty() && !apply.isApplying(), 30000);
        QCOMPARE(successes.size(), 1);
        QCOMPARE(attributed, std::optional(std::pair(WallpaperSource::today, DisplayTarget::mainDisplay())));

        // The change came when the planned hour was up, and the next one is an hour after it.
        const Timestamp changed = successes.front();
        // With a launch at 12:00:00 the change is dated 13:00:00 and the next run 14:00:00. The
        // date is exact because the clock moves only when a timer sets it to its deadline.
        QCOMPARE(changed, Timestamp::fromDateTime(launch).addingSeconds(3600));
        // Fields not named here keep their defaults, and the comparisons below cover them too.
        const WallpaperAutomationRuntimeStatus expected{.lastSuccess = changed, .nextRun = changed.addingSeconds(3600)};
        QCOMPARE(automation.runtime(), expected);
        // What was written to the settings must equal the status in memory, or a later launch
        // would go on from another plan.
        QCOMPARE(Platform::Json::decode<WallpaperAutomationRuntimeStatus>(
                     settings.object(QString::fromLatin1(WallpaperAutomationCoordinator::kRuntimeKey)).toByteArray()),
                 expected);
        QVERIFY(!timers.isEmpty() && timers.back() && timers.back()->isActive());
        QCOMPARE(Timestamp::fromDateTime(timers.back()->deadline()), *expected.nextRun);

        // The main display shows the downloaded picture, as the root window reports it.
        const QString file = WallpaperDownloadService::cachedFileURL(result.wallpaperID, result.imageUrl).value_or(QUrl()).toLocalFile();
        QVERIFY(QFileInfo::exists(file));
        const QList<ResolvedDisplay> main = displays->resolve(DisplayTarget::mainDisplay());
        QCOMPARE(main.size(), 1);
        QCOMPARE(Platform::waitFor(desktop->currentPicture(DesktopWallpaperService::desktopScreen(main.front()))).filePath, file);

        QJsonObject event;
        // The lambda runs again on each try, while the event loop lets the server take in the
        // posted events.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QJsonObject& candidate : ZarnTesting::collectedAnalyticsEvents(server))
                    if (candidate.value(QStringLiteral("name")).toString() == QStringLiteral("mac_auto_change")) event = candidate;
                return !event.isEmpty();
            }(),
            20000);
        // Compares the whole object, so an additional parameter fails as well. The numbers are
        // sent as text: "1" for the hourly interval and "0" for no failed display.
        QCOMPARE(event.value(QStringLiteral("params")).toObject(),
                 (QJsonObject{{"source", "today"}, {"interval", "1"}, {"display", "main"}, {"failed_displays", "0"}}));
    }

private:
    // A member, so that it exists before initTestCase() runs and outlives the objects the test
    // builds.
    ZarnTest::TestEnvironment environment_;
};

ZARN_TEST_MAIN(WallpaperAutomationEndToEndTest)
#include "tst_WallpaperAutomationEndToEnd.moc"

// The automation's schedule. The clock, the wall-clock timers and the screens'
// power state are the test's own (tests/support/AutomationFakes.h), so hours
// pass at once; the changes go through the real apply coordinator: the public
// API client and the download service against the local catalogue server
// (whose collector receives the analytics events), onto an in-memory desktop.
// The records live in the real settings file of a fresh home per test.
// tst_WallpaperAutomationEndToEnd sets real pictures on the X root window.
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Mac/AutomationSchedule.h"
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "Velmora/App.h"

#include "AnalyticsCollectorRoutes.h"
#include "CatalogueServer.h"

#include "tests/support/AnalyticsResource.h"
#include "tests/support/AutomationFakes.h"
#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/FixedScreens.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Platform/UtcZone.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

using namespace ZarnKit;
using Platform::Timestamp;
using ZarnTest::FakeClock;
using ZarnTest::FakeScreenPower;
using ZarnTest::FakeWallClockTimer;
using ZarnTest::FakeWallClockTimers;
using Interval = WallpaperRotationInterval;
using Preferences = WallpaperAutomationPreferences;
using Status = WallpaperAutomationRuntimeStatus;

namespace {
// The catalogue server and the API client's configuration both take these bytes in initTestCase(),
// so the two sides have to keep sharing one constant.
const QByteArray kSecret = QByteArrayLiteral("automation-test-secret-0123456789");
const QString kRandom = QStringLiteral("/v3/wallpapers/random");
// Zero point of the time scale: init() sets the fake clock to it, and the tables give their dates
// as seconds from here. Being in UTC, it does not shift with the machine's time zone.
const QDateTime kLaunch(QDate(2025, 3, 1), QTime(8, 0), Platform::utc());
// Both keys come from the coordinator's own constants, so a test writes and reads the very records
// the coordinator uses even if a key is renamed.
const QString kPreferencesKey = QString::fromLatin1(WallpaperAutomationCoordinator::kPreferencesKey);
const QString kRuntimeKey = QString::fromLatin1(WallpaperAutomationCoordinator::kRuntimeKey);

// `seconds` after the launch.
Timestamp at(double seconds) { return Timestamp::fromDateTime(kLaunch).addingSeconds(seconds); }
// The same instant as at(), in the type that the fake clock takes. It is cut to whole
// milliseconds: 3600.5 becomes 3600500 ms exactly, but a finer fraction would make the two helpers
// disagree.
QDateTime dateAt(double seconds) { return kLaunch.addMSecs(qint64(seconds * 1000)); }
// An invalid QVariant stands for "no date", which lets one table column hold both planned and
// unplanned rows.
std::optional<Timestamp> maybeAt(const QVariant& seconds)
{
    return seconds.isValid() ? std::optional(at(seconds.toDouble())) : std::nullopt;
}
// Subtracts before it converts to double, so only the small difference is rounded. An instant half
// a second past the hour gives 3600500000 / 1e6 = 3600.5, which the tests compare for equality.
double secondsFromLaunch(Timestamp t) { return double(t.microsecondsSince1970() - at(0).microsecondsSince1970()) / 1e6; }

Preferences enabled(Interval interval = Interval::sixHours, WallpaperSource source = WallpaperSource::random,
                    DisplayTarget target = DisplayTarget::allDisplays())
{
    return Preferences(true, source, interval, std::move(target));
}
// Differs from enabled() in the switch alone; source, interval and target are the same. Going from
// one to the other therefore tests switching and nothing else.
Preferences disabled() { return Preferences(false, WallpaperSource::random, Interval::sixHours, DisplayTarget::allDisplays()); }

// What the settings file is: a rewrite replaces it (a new inode) and stamps it anew.
struct FileStamp {
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// A file that cannot be examined gives the zero stamp, so "absent before" and "absent after"
// compare equal and a file that appears in between counts as a write.
FileStamp stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    // Seconds and nanoseconds are joined in one number, so two rewrites within the same second
    // still get different times as far as the file system's resolution allows.
    return {quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The arguments of one success callback, held by value: the result and the target arrive as
// references that need not outlive the call.
struct Success {
    Timestamp date;
    WallpaperApplyResult result;
    WallpaperSource source;
    DisplayTarget target;
};
}  // namespace

// Lets the three types be used in addColumn() and QFETCH(). The macro specialises a Qt template,
// so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Interval)
Q_DECLARE_METATYPE(Preferences)
Q_DECLARE_METATYPE(Status)

class WallpaperAutomationCoordinatorTest : public QObject {
    Q_OBJECT

private:
    // Lasts for the whole run and holds the analytics resource, unlike environment_, which init()
    // replaces. Being the first member, it is destroyed last.
    ZarnTest::TestEnvironment appEnvironment_;
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;
    // The API client and the download service keep a plain pointer to it. It is declared before
    // apply_, which holds them, so it is destroyed after them.
    QNetworkAccessManager session_;
    // Two screens, so a change on the all-displays target reports two outcomes, as
    // dueChangeStartsOnce() expects.
    ZarnTest::FixedScreens screens_{{Platform::Screen{.frame = QRectF(0, 0, 1920, 1080), .connector = "DP-1"},
                                     Platform::Screen{.frame = QRectF(1920, 0, 1280, 720), .connector = "HDMI-2"}}};
    // Made once in initTestCase() and not renewed by init(), so a picture set by an earlier test
    // may still be there. A test has to compare it with the file of its own change, not merely
    // look for a picture.
    std::shared_ptr<ZarnTest::FakeDesktopBackend> desktop_;
    std::unique_ptr<WallpaperApplyCoordinator> apply_;
    // apply_ is built once with a fixed callback, which forwards to this hook so that a single
    // test can listen. Tests put lambdas here that refer to their local variables; init() empties
    // it before the next test.
    std::function<void(const WallpaperApplyActivity&)> onActivity_;

    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<FakeWallClockTimers> timers_;
    std::shared_ptr<FakeScreenPower> power_;
    std::unique_ptr<Platform::SystemClockEvents> clockEvents_;
    // Records the start (true) and the end (false) of changes on the shared apply_. A new spy per
    // test makes the counts begin at zero.
    std::unique_ptr<QSignalSpy> applying_;
    QList<Status> notified_;
    QList<Success> successes_;

    // Looked up at each call and not kept in a member, because the home and the settings file in
    // it change with each init().
    Platform::UserDefaults& settings() { return *Platform::UserDefaults::standard(); }

    // Creates the coordinator without starting it, which initialRecords() needs to look at
    // creation alone. The callbacks are in place before it is returned, so the notification from
    // start() is caught too. It works on plain pointers and references to this fixture's members,
    // so it must be gone before init() replaces them; the tests keep it in a local variable.
    std::unique_ptr<WallpaperAutomationCoordinator> coordinator()
    {
        auto subject = std::make_unique<WallpaperAutomationCoordinator>(*apply_, settings(), clock_->function(), power_,
                                                                         timers_->factory(), clockEvents_.get());
        subject->setOnStateChange([this](const Preferences&, const Status& runtime) { notified_ << runtime; });
        subject->setOnApplySuccess([this](Timestamp date, const WallpaperApplyResult& result, WallpaperSource source,
                                          const DisplayTarget& target) { successes_ << Success{date, result, source, target}; });
        return subject;
    }

    // A started coordinator over these stored records.
    std::unique_ptr<WallpaperAutomationCoordinator> started(const Preferences& preferences, const Status& runtime = {})
    {
        // The records must be stored first, since the coordinator reads them once, when it is
        // created.
        store(preferences, runtime);
        auto subject = coordinator();
        subject->start();
        // Drops the notification that start() itself sends, so that a test counts just what its
        // own steps cause.
        notified_.clear();
        return subject;
    }

    void store(const Preferences& preferences, const Status& runtime)
    {
        settings().set(kPreferencesKey, Platform::Json::encode(preferences));
        settings().set(kRuntimeKey, Platform::Json::encode(runtime));
    }

    // Decodes what is in the settings and not what the coordinator holds, so comparing it with
    // runtime() shows that a change of state was also stored.
    Status storedRuntime() { return Platform::Json::decode<Status>(settings().object(kRuntimeKey).toByteArray()); }
    Preferences storedPreferences()
    {
        return Platform::Json::decode<Preferences>(settings().object(kPreferencesKey).toByteArray());
    }
    FileStamp settingsStamp()
    {
        // Writes still held in memory have to reach the file before it is examined. Otherwise a
        // write made before the first stamp could show up in the second and look like a later one.
        settings().flush();
        return stampOf(settings().filePath());
    }

    // The spy is a list of argument lists, so this counts the emissions whose single argument is
    // true.
    qsizetype changesStarted() const { return applying_->count(QList<QVariant>{true}); }
    // Runs the event loop until `count` changes have ended.
    bool changesEnded(qsizetype count)
    {
        // The count covers the whole test, not the time since the last call: failuresBackOff()
        // waits for 1, 2 and so on up to 6. After 20 seconds without enough ends the result is
        // false.
        return QTest::qWaitFor([&] { return applying_->count(QList<QVariant>{false}) >= count; }, 20000);
    }
    // Lets queued work run; a change that was going to start has started after it.
    static void settle()
    {
        // One pass can queue work for the next, hence several. processEvents() does not wait for
        // anything new, so this suits checks that nothing started, not waits for the network.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // The deadline of the one running timer, as seconds after the launch; none without exactly one.
    std::optional<double> pendingDeadline() const
    {
        const FakeWallClockTimer* timer = timers_->pending();
        if (!timer) return std::nullopt;
        return secondsFromLaunch(Timestamp::fromDateTime(timer->deadline()));
    }

    // Events reach the collector over HTTP some time after the change, so this polls. On a timeout
    // it returns what has arrived, and the caller's check of the size then fails with the real
    // number.
    QList<QJsonObject> collectedEvents(const QString& name, qsizetype count)
    {
        QList<QJsonObject> events;
        (void)QTest::qWaitFor([&] {
            // Each poll reads the collector's whole list again; without clearing, events seen by
            // an earlier poll would be counted twice.
            events.clear();
            for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(*server_))
                if (event.value(QStringLiteral("name")).toString() == name) events << event;
            return events.size() >= count;
        }, 20000);
        return events;
    }

private slots:
    void initTestCase()
    {
        // Set before the application's setup, so that keychain use from there on stays in memory
        // and off the user's real keychain.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
        server_ = std::make_unique<ZarnTesting::CatalogueServer>(kSecret);
        server_->start();

        // The order matters: the resource contains the server's address, so the server is started
        // above, and the resource is put in place before ZarnAnalytics::setup() below.
        QVERIFY(ZarnTest::installAnalyticsResource(
            appEnvironment_.root() + QStringLiteral("/resources"),
            server_->serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));
        ZarnAnalytics::setup();

        auto api = std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(
            ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = server_->publicAPIBaseURL(), .jwtSecret = kSecret}, &session_,
            []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> {
                co_return ZarnPublicAPI::ZarnRequestContext{.issuer = "com.zarn.app", .subject = "tester", .authToken = {}, .metadata = {}};
            });
        desktop_ = std::make_shared<ZarnTest::FakeDesktopBackend>();
        // Shared by the desktop service and the resolution callback, so the size asked for and the
        // screens painted come from the same list. The callback's own copy of the pointer keeps it
        // alive.
        auto displays = std::make_shared<DisplayService>(screens_);
        apply_ = std::make_unique<WallpaperApplyCoordinator>(
            api, std::make_shared<WallpaperDownloadService>(&session_), std::make_shared<DesktopWallpaperService>(desktop_, displays),
            [displays](const DisplayTarget& target) { return displays->targetResolution(target); },
            [this](const WallpaperApplyActivity& activity) {
                // Calling an empty std::function throws, and most tests leave the hook empty.
                if (onActivity_) onActivity_(activity);
            });
    }

    void init()
    {
        // Comes before anything touches the settings, so a test finds no records from the one
        // before it.
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        // The server lives through the whole run. A fault left behind would fail the next test's
        // changes, and old requests would spoil the check for exactly one request in
        // dueChangeStartsOnce().
        server_->clearFaults();
        server_->clearRequests();
        onActivity_ = {};
        clock_ = std::make_unique<FakeClock>(kLaunch);
        timers_ = std::make_unique<FakeWallClockTimers>();
        power_ = std::make_shared<FakeScreenPower>();
        clockEvents_ = std::make_unique<Platform::SystemClockEvents>();
        applying_ = std::make_unique<QSignalSpy>(apply_.get(), &WallpaperApplyCoordinator::isApplyingChanged);
        notified_.clear();
        successes_.clear();
    }

    // apply_ outlives the test's coordinator. A change that ended later would report to the next
    // test's spy and put changesEnded() out by one.
    void cleanup()
    {
        // A change still running ends before the next test.
        QVERIFY(QTest::qWaitFor([&] { return !apply_->isApplying(); }, 20000));
    }

    // The expected delay is 300 seconds doubled for each further failure, limited by both the
    // interval and 19200 seconds. The fifth failure would give 300 * 16 = 4800: on the one-hour
    // interval that is cut to 3600, on three hours it stays, and there the seventh, 19200, is cut
    // to 10800.
    void backOffDelays_data()
    {
        QTest::addColumn<Interval>("interval");
        QTest::addColumn<qint64>("failures");
        QTest::addColumn<double>("delay");
        const QList<std::pair<Interval, QList<double>>> table{
            {Interval::oneHour, {300, 600, 1200, 2400, 3600, 3600, 3600}},
            {Interval::threeHours, {300, 600, 1200, 2400, 4800, 9600, 10800}},
            {Interval::sixHours, {300, 600, 1200, 2400, 4800, 9600, 19200}},
            {Interval::twelveHours, {300, 600, 1200, 2400, 4800, 9600, 19200}},
            {Interval::daily, {300, 600, 1200, 2400, 4800, 9600, 19200}},
        };
        for (const auto& [interval, delays] : table) {
            for (qsizetype i = 0; i < delays.size(); ++i)
                QTest::addRow("%s, %lld failures", qPrintable(title(interval)), i + 1) << interval << qint64(i + 1) << delays.at(i);
        }
        // The daily interval is 86400 seconds, so here the limit of 19200 applies and not the
        // interval. The largest count also shows that the doubling is bounded and does not
        // overflow.
        QTest::newRow("daily, 1000 failures") << Interval::daily << qint64(1000) << 19200.0;
        QTest::newRow("daily, the most failures") << Interval::daily << std::numeric_limits<qint64>::max() << 19200.0;
        // Zero and negative counts take the first delay. With the smallest qint64, even
        // subtracting one would overflow, so the count has to be bounded before any arithmetic.
        QTest::newRow("no failure") << Interval::daily << qint64(0) << 300.0;
        QTest::newRow("a stored negative count") << Interval::daily << std::numeric_limits<qint64>::min() << 300.0;
    }

    // Absolute time: the fraction of the instant stays, nothing is rounded.
    void backOffDelays()
    {
        QFETCH(Interval, interval);
        QFETCH(qint64, failures);
        QFETCH(double, delay);
        // Ends in 123457 microseconds: a calculation that passed through milliseconds would lose
        // the last 457 and fail the exact comparison.
        const Timestamp now = Timestamp::fromMicroseconds(1'740'816'000'123'457);
        QCOMPARE(AutomationSchedule::nextFailureDate(now, interval, failures), now.addingSeconds(delay));
        QCOMPARE(AutomationSchedule::nextSuccessDate(now, interval), now.addingSeconds(duration(interval)));
    }

    // The two records are decoded apart from each other. A row that spoils the preferences still
    // expects the stored runtime, and the reverse.
    void initialRecords_data()
    {
        QTest::addColumn<QVariant>("storedPreferences");
        QTest::addColumn<QVariant>("storedRuntime");
        QTest::addColumn<Preferences>("preferences");
        QTest::addColumn<Status>("runtime");
        // Spelled out as JSON text and not encoded from the object below, so the row also fixes
        // the stored format: the interval is a number of hours and the target an object named
        // after its case.
        const QByteArray goodPreferences = R"({"isEnabled":true,"source":"today","interval":24,"displayTarget":{"mainDisplay":{}}})";
        const Preferences good(true, WallpaperSource::today, Interval::daily, DisplayTarget::mainDisplay());
        // Dates are stored as seconds since 2001, with their fraction. The two here are 86400
        // seconds apart, one daily interval.
        const QByteArray goodRuntime = R"({"lastSuccess":762000000.5,"lastFailure":"Offline","nextRun":762086400.5,"consecutiveFailures":2})";
        const Status runtime{.lastSuccess = Timestamp::fromSecondsSince2001(762000000.5), .lastFailure = QStringLiteral("Offline"),
                             .nextRun = Timestamp::fromSecondsSince2001(762086400.5), .consecutiveFailures = 2};
        const Preferences defaults = WallpaperAutomationCoordinator::defaultPreferences();
        // Fixes the defaults themselves; the rows below compare with whatever defaultPreferences()
        // returns and would not notice a changed default.
        QCOMPARE(defaults, Preferences(false, WallpaperSource::random, Interval::sixHours, DisplayTarget::allDisplays()));

        QTest::newRow("nothing stored") << QVariant() << QVariant() << defaults << Status{};
        QTest::newRow("both stored") << QVariant(goodPreferences) << QVariant(goodRuntime) << good << runtime;
        // One bad field costs the whole record: every field takes its default.
        QTest::newRow("interval 2") << QVariant(QByteArray(goodPreferences).replace("24", "2")) << QVariant(goodRuntime) << defaults << runtime;
        // The stored names are case-sensitive.
        QTest::newRow("source Today") << QVariant(QByteArray(goodPreferences).replace("\"today\"", "\"Today\"")) << QVariant(goodRuntime)
                                      << defaults << runtime;
        QTest::newRow("no display target")
            << QVariant(QByteArray(R"({"isEnabled":true,"source":"today","interval":24})")) << QVariant(goodRuntime) << defaults << runtime;
        // The date in this record is readable, yet it is dropped with the rest: a status is taken
        // whole or not at all.
        QTest::newRow("status without the count")
            << QVariant(goodPreferences) << QVariant(QByteArray(R"({"nextRun":762086400.5})")) << good << Status{};
        QTest::newRow("not JSON") << QVariant(QByteArray("{\"isEnabled\":tru")) << QVariant(QByteArray("\x89PNG")) << defaults << Status{};
        // The same valid JSON, but stored as a string. The records count only as byte data, so
        // both fall back to the defaults.
        QTest::newRow("text instead of data") << QVariant(QString::fromLatin1(goodPreferences)) << QVariant(QString::fromLatin1(goodRuntime))
                                              << defaults << Status{};
    }

    // Read once, at creation; nothing written, nobody told, nothing planned.
    void initialRecords()
    {
        QFETCH(QVariant, storedPreferences);
        QFETCH(QVariant, storedRuntime);
        QFETCH(Preferences, preferences);
        QFETCH(Status, runtime);
        // An invalid value leaves the key unset, which is a different case from storing something
        // unreadable.
        if (storedPreferences.isValid()) settings().set(kPreferencesKey, storedPreferences);
        if (storedRuntime.isValid()) settings().set(kRuntimeKey, storedRuntime);
        // Taken after the test's own writes, so a difference later can only come from creating the
        // coordinator.
        const FileStamp before = settingsStamp();

        auto subject = coordinator();
        QCOMPARE(subject->preferences(), preferences);
        QCOMPARE(subject->runtime(), runtime);
        QCOMPARE(settingsStamp(), before);
        QVERIFY(notified_.isEmpty());
        QCOMPARE(timers_->createdCount(), 0);
        QCOMPARE(power_->starts, 0);
    }

    void start_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QVariant>("storedNextRun");  // seconds after the launch; none when invalid
        QTest::addColumn<QVariant>("nextRun");
        QTest::addColumn<bool>("written");
        // The clock stands at 0 and the interval is 21600 seconds, so the new date is 0 + 21600.
        // Counting from the missed date would give -7200 + 21600 = 14400 instead.
        QTest::newRow("on, due two hours ago") << true << QVariant(-7200.0) << QVariant(21600.0) << true;
        // The boundary belongs to the overdue side: a date equal to now is moved as well.
        QTest::newRow("on, due this instant") << true << QVariant(0.0) << QVariant(21600.0) << true;
        QTest::newRow("on, nothing planned") << true << QVariant() << QVariant(21600.0) << true;
        // A date still ahead is kept, so there is nothing to store and the file must not be
        // rewritten.
        QTest::newRow("on, due later") << true << QVariant(600.0) << QVariant(600.0) << false;
        // While switched off, even a past date stays as stored, and no timer is made for it.
        QTest::newRow("off, with a past date") << false << QVariant(-7200.0) << QVariant(-7200.0) << false;
    }

    // What fell due while the program was not running waits one full interval
    // after the launch.
    void start()
    {
        QFETCH(bool, on);
        QFETCH(QVariant, storedNextRun);
        QFETCH(QVariant, nextRun);
        QFETCH(bool, written);
        store(on ? enabled() : disabled(), Status{.nextRun = maybeAt(storedNextRun)});
        const FileStamp before = settingsStamp();

        auto subject = coordinator();
        subject->start();
        settle();

        QCOMPARE(changesStarted(), 0);
        QVERIFY(server_->requests(kRandom).isEmpty());
        QCOMPARE(subject->runtime().nextRun, maybeAt(nextRun));
        QCOMPARE(storedRuntime().nextRun, maybeAt(nextRun));
        QCOMPARE(settingsStamp() != before, written);
        // start() tells its listener once in each of these rows, also where nothing was changed or
        // stored.
        QCOMPARE(notified_.size(), 1);
        QCOMPARE(notified_.front(), subject->runtime());
        // The screens are observed even when the automation is off, so switching it on later needs
        // no new start().
        QCOMPARE(power_->starts, 1);
        if (on) {
            QCOMPARE(pendingDeadline(), std::optional(nextRun.toDouble()));
        } else {
            QVERIFY(timers_->active().isEmpty());
        }
    }

    // Observing is set up once.
    void startTwice()
    {
        auto subject = started(enabled(), Status{.nextRun = at(600)});
        subject->start();
        QCOMPARE(power_->starts, 1);
        // started() has already dropped the first start's notification, so an empty list means
        // that the second start sent none.
        QVERIFY(notified_.isEmpty());

        // Not due: the clock change re-plans once.
        const qsizetype timers = timers_->createdCount();
        // Were the signal connected twice, each clock change would plan twice and make two timers;
        // the count below would rise by 2.
        emit clockEvents_->clockChanged();
        settle();
        QCOMPARE(timers_->createdCount(), timers + 1);
        QCOMPARE(pendingDeadline(), std::optional(600.0));
    }

    void dueChangeStartsOnce_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("due");
        QTest::newRow("menu opens") << "menu" << true;
        QTest::newRow("planned timer ends") << "timer" << true;
        QTest::newRow("clock and time zone change") << "clock" << true;
        QTest::newRow("menu opens before the time") << "menu" << false;
        QTest::newRow("clock change before the time") << "clock" << false;
    }

    // An overdue change starts at once, one change however many events ask;
    // its success restarts the interval and resets the failures.
    void dueChangeStartsOnce()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, due);
        const Timestamp lastSuccess = at(-86400);
        auto subject = started(enabled(Interval::threeHours),
                               Status{.lastSuccess = lastSuccess, .lastFailure = QStringLiteral("Offline"), .nextRun = at(3600),
                                      .consecutiveFailures = 2});
        // Half a second late on purpose. The new date must count from the time of the change,
        // 3600.5 + 10800 = 14400.5, and not from the planned 3600, which would give 14400. The
        // other rows stop one second short.
        clock_->set(dateAt(due ? 3600.5 : 3599));

        if (trigger == "menu") {
            subject->reevaluateOverdueWork();
            subject->reevaluateOverdueWork();
        } else if (trigger == "timer") {
            timers_->pending()->fire();
        } else {
            emit clockEvents_->clockChanged();
            emit clockEvents_->timeZoneChanged();
        }
        // Gives a second, unwanted change the chance to start before the count of starts is
        // checked.
        settle();

        if (!due) {
            QCOMPARE(changesStarted(), 0);
            QCOMPARE(pendingDeadline(), std::optional(3600.0));
            QCOMPARE(subject->runtime().consecutiveFailures, 2);
            return;
        }
        QCOMPARE(changesStarted(), 1);
        QVERIFY(changesEnded(1));
        QCOMPARE(server_->requests(kRandom).size(), 1);

        // lastFailure is left out, so the comparison also requires the old "Offline" to be gone.
        const Status expected{.lastSuccess = at(3600.5), .nextRun = at(3600.5 + 10800), .consecutiveFailures = 0};
        QCOMPARE(subject->runtime(), expected);
        QCOMPARE(storedRuntime(), expected);
        // One notification for the whole change: the start of a scheduled change is not announced
        // here, its outcome is.
        QCOMPARE(notified_.size(), 1);
        QCOMPARE(notified_.back(), expected);
        QCOMPARE(pendingDeadline(), std::optional(3600.5 + 10800));
        QCOMPARE(successes_.size(), 1);
        QCOMPARE(successes_.front().date, at(3600.5));
        QCOMPARE(successes_.front().source, WallpaperSource::random);
        QCOMPARE(successes_.front().target, DisplayTarget::allDisplays());
        QCOMPARE(successes_.front().result.outcomes.size(), 2);
        // The desktop must have been given the file that the download service keeps for this
        // wallpaper and address, which ties the last step of the change to its first.
        QCOMPARE(desktop_->pictures.value("DP-1").filePath,
                 WallpaperDownloadService::cachedFileURL(successes_.front().result.wallpaperID, successes_.front().result.imageUrl)
                     ->toLocalFile());
    }

    // A timer planned for a date that has moved since does nothing.
    void staleTimer()
    {
        auto subject = started(enabled(), Status{.nextRun = at(3600)});
        // Kept because the re-plan below makes pending() return a newer timer. Firing this one
        // later plays a timeout that arrives after its plan was replaced.
        FakeWallClockTimer* planned = timers_->pending();
        QVERIFY(planned);
        clock_->set(dateAt(60));
        subject->recordManualSuccess();
        QCOMPARE(pendingDeadline(), std::optional(60.0 + 21600));

        // Past the old date of 3600 but well before the new one of 60 + 21600 = 21660. The handler
        // has to check the current date and not trust that its timer ended for a reason.
        clock_->set(dateAt(3601));
        planned->fire();
        settle();
        QCOMPARE(changesStarted(), 0);
        QCOMPARE(subject->runtime().nextRun, at(60 + 21600));
        QCOMPARE(pendingDeadline(), std::optional(60.0 + 21600));
    }

    void screensSleepAndWake_data()
    {
        QTest::addColumn<double>("wakeAt");
        QTest::addColumn<int>("wakeReports");  // 0: the 600-second look finds them awake
        QTest::addColumn<double>("nextRun");
        QTest::newRow("wake before the due time") << 1800.0 << 1 << 3600.0;
        // The interval counts from the wake, 7200 + 21600 = 28800. Counted from the missed date it
        // would be 25200.
        QTest::newRow("wake after the due time") << 7200.0 << 1 << 7200.0 + 21600;
        QTest::newRow("wake reported twice after the due time") << 7200.0 << 2 << 7200.0 + 21600;
        QTest::newRow("found awake after the due time") << 7200.0 << 0 << 7200.0 + 21600;
        QTest::newRow("found awake before the due time") << 1800.0 << 0 << 3600.0;
    }

    // Nothing runs while the screens sleep; what fell due meanwhile waits one
    // interval after the wake.
    void screensSleepAndWake()
    {
        QFETCH(double, wakeAt);
        QFETCH(int, wakeReports);
        QFETCH(double, nextRun);
        auto subject = started(enabled(), Status{.nextRun = at(3600)});
        FakeWallClockTimer* plan = timers_->pending();

        power_->goToSleep();
        QCOMPARE(notified_.size(), 1);
        QVERIFY(notified_.back().isWaitingForScreen);
        // The planned timer is stopped, not merely ignored; the check every 600 seconds takes its
        // place as the one running timer.
        QVERIFY(!plan->isActive());
        QCOMPARE(pendingDeadline(), std::optional(600.0));

        // Still asleep at each look: another 600 seconds, nobody told.
        for (double look = 600; look < wakeAt; look += 600) {
            clock_->set(dateAt(look));
            timers_->pending()->fire();
            QCOMPARE(pendingDeadline(), std::optional(look + 600));
        }
        QCOMPARE(notified_.size(), 1);

        clock_->set(dateAt(wakeAt));
        if (wakeReports == 0) {
            // Only the state changes and no event is sent, so the coordinator can find out through
            // its timer alone.
            power_->awake = true;
            timers_->pending()->fire();
        }
        for (int i = 0; i < wakeReports; ++i) power_->wakeUp();
        settle();

        QCOMPARE(changesStarted(), 0);
        // One notification for falling asleep and one for waking. A second wake report must add
        // none and must not move the date again.
        QCOMPARE(notified_.size(), 2);
        QCOMPARE(notified_.back(), subject->runtime());
        QVERIFY(!subject->runtime().isWaitingForScreen);
        QCOMPARE(subject->runtime().nextRun, at(nextRun));
        QCOMPARE(storedRuntime().nextRun, at(nextRun));
        QCOMPARE(pendingDeadline(), std::optional(nextRun));
    }

    void update_data()
    {
        QTest::addColumn<Preferences>("before");
        QTest::addColumn<Preferences>("after");
        QTest::addColumn<QVariant>("nextRun");  // seconds after the launch; none when invalid
        QTest::addColumn<bool>("changed");
        // Has to match the time that update() sets on the clock. A new interval counts from then:
        // 600 + 3600 = 4200.
        const double now = 600;
        const DisplayTarget one = DisplayTarget::display(QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230"), QStringLiteral("DELL"));
        QTest::newRow("interval six hours to one") << enabled() << enabled(Interval::oneHour) << QVariant(now + 3600) << true;
        // Source and display do not affect the schedule, so the planned 3600 stays, although the
        // change is stored and announced.
        QTest::newRow("source changed") << enabled() << enabled(Interval::sixHours, WallpaperSource::today) << QVariant(3600.0) << true;
        QTest::newRow("display changed") << enabled() << enabled(Interval::sixHours, WallpaperSource::random, one) << QVariant(3600.0)
                                         << true;
        // Switching off clears the date instead of keeping it for later.
        QTest::newRow("switched off") << enabled() << disabled() << QVariant() << true;
        QTest::newRow("switched on") << disabled() << enabled(Interval::twelveHours) << QVariant(now + 43200) << true;
        QTest::newRow("equal") << enabled() << enabled() << QVariant(3600.0) << false;
        // Equal preferences are ignored before the switch is looked at: the date stays although
        // the automation is off, where a real switch-off would clear it.
        QTest::newRow("equal while off") << disabled() << disabled() << QVariant(3600.0) << false;
    }

    void update()
    {
        QFETCH(Preferences, before);
        QFETCH(Preferences, after);
        QFETCH(QVariant, nextRun);
        QFETCH(bool, changed);
        const Status status{.lastSuccess = at(-3600), .lastFailure = QStringLiteral("Offline"), .nextRun = at(3600), .consecutiveFailures = 2};
        auto subject = started(before, status);
        clock_->set(dateAt(600));
        // The stamp and the timer count are taken after start(), so they measure update() alone.
        const FileStamp stamp = settingsStamp();
        const qsizetype timers = timers_->createdCount();

        subject->update(after);

        QCOMPARE(subject->preferences(), after);
        QCOMPARE(subject->runtime().nextRun, maybeAt(nextRun));
        // New preferences change the plan, not the history: the last success, the last failure and
        // the failure count all stay.
        QCOMPARE(subject->runtime().lastSuccess, status.lastSuccess);
        QCOMPARE(subject->runtime().lastFailure, status.lastFailure);
        QCOMPARE(subject->runtime().consecutiveFailures, 2);
        if (!changed) {
            QCOMPARE(settingsStamp(), stamp);
            QVERIFY(notified_.isEmpty());
            QCOMPARE(timers_->createdCount(), timers);
            return;
        }
        QCOMPARE(storedPreferences(), after);
        QCOMPARE(storedRuntime(), subject->runtime());
        QCOMPARE(notified_.size(), 1);
        if (after.isEnabled) {
            QCOMPARE(pendingDeadline(), std::optional(nextRun.toDouble()));
        } else {
            QVERIFY(timers_->active().isEmpty());
        }
    }

    // Switching off while the screens sleep ends the wait.
    void switchingOffWhileWaiting()
    {
        // Covers the state in which no planned timer runs, just the 600-second look; switching off
        // has to stop that one too.
        auto subject = started(enabled(), Status{.nextRun = at(3600)});
        power_->goToSleep();
        QVERIFY(subject->runtime().isWaitingForScreen);

        subject->update(disabled());
        QVERIFY(!subject->runtime().isWaitingForScreen);
        QVERIFY(!subject->runtime().nextRun);
        QVERIFY(timers_->active().isEmpty());
        QCOMPARE(notified_.back(), subject->runtime());

        // A wake afterwards plans nothing.
        power_->wakeUp();
        QVERIFY(timers_->active().isEmpty());
    }

    void manualRecords_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("success, on") << true << true;
        QTest::newRow("success, off") << false << true;
        QTest::newRow("failure, on") << true << false;
        QTest::newRow("failure, off") << false << false;
    }

    void manualRecords()
    {
        QFETCH(bool, on);
        QFETCH(bool, succeeded);
        const Status status{.lastSuccess = at(-3600), .lastFailure = QStringLiteral("Offline"), .nextRun = at(3600), .consecutiveFailures = 3};
        auto subject = started(on ? enabled() : disabled(), status);
        // Used only in the row with a failure while on; when off, nothing was planned and there is
        // no timer to compare.
        FakeWallClockTimer* plan = timers_->latest();
        clock_->set(dateAt(60));

        // Starts as a copy, so a field that the branches below leave alone is required to stay
        // unchanged.
        Status expected = status;
        if (succeeded) {
            subject->recordManualSuccess();
            expected.lastSuccess = at(60);
            expected.lastFailure.reset();
            expected.consecutiveFailures = 0;
            if (on) expected.nextRun = at(60 + 21600);  // a manual change restarts the interval
        } else {
            // A manual failure replaces the message and nothing more. The count stays 3 and the
            // date stays 3600, so trying by hand does not lengthen the back-off of the schedule.
            subject->recordManualFailure(QStringLiteral("The wallpaper could not be applied to any selected display."));
            expected.lastFailure = QStringLiteral("The wallpaper could not be applied to any selected display.");
        }

        QCOMPARE(subject->runtime(), expected);
        QCOMPARE(storedRuntime(), expected);
        QCOMPARE(notified_.size(), 1);
        if (!on) {
            QVERIFY(timers_->active().isEmpty());
        } else if (succeeded) {
            QCOMPARE(pendingDeadline(), std::optional(60.0 + 21600));
        } else {
            // Compares the timer objects: a new timer with the same deadline would fail, so this
            // shows that no re-planning took place.
            QCOMPARE(timers_->pending(), plan);  // the plan stays as it was
        }
        settle();
        QCOMPARE(changesStarted(), 0);
    }

    // Five failed changes on the one-hour interval back off 300, 600, 1200,
    // 2400 and 3600 seconds, each reported; a success resets the count.
    void failuresBackOff()
    {
        server_->setFault(kRandom, ZarnTesting::CatalogueFault::withStatus(503));
        QString lastReport;
        // Keeps the latest activity, which after a failed change must be the failure with the same
        // text as lastFailure.
        onActivity_ = [&](const WallpaperApplyActivity& activity) { lastReport = activity.describe(); };
        auto subject = started(enabled(Interval::oneHour), Status{.lastSuccess = at(-7200), .nextRun = at(3600)});

        QList<double> delays;
        for (int failure = 1; failure <= 5; ++failure) {
            const Timestamp due = *subject->runtime().nextRun;
            // The clock is set exactly to the due date, so the new date minus the due date is the
            // pure delay. The changes run at 3600, 3900, 4500, 5700 and 8100, and the sixth is due
            // at 11700.
            clock_->set(due.toDateTime());
            timers_->pending()->fire();
            QVERIFY(changesEnded(failure));
            QCOMPARE(subject->runtime().consecutiveFailures, failure);
            delays << secondsFromLaunch(*subject->runtime().nextRun) - secondsFromLaunch(due);
            QCOMPARE(pendingDeadline(), std::optional(secondsFromLaunch(*subject->runtime().nextRun)));
        }
        // Doubling would make the fifth delay 4800; the one-hour interval limits it to 3600.
        QCOMPARE(delays, (QList<double>{300, 600, 1200, 2400, 3600}));
        QVERIFY(subject->runtime().lastFailure && !subject->runtime().lastFailure->isEmpty());
        QCOMPARE(lastReport, QStringLiteral("failed(%1)").arg(*subject->runtime().lastFailure));
        QCOMPARE(subject->runtime().lastSuccess, at(-7200));
        QCOMPARE(storedRuntime(), subject->runtime());
        QVERIFY(successes_.isEmpty());

        const QList<QJsonObject> events = collectedEvents(QStringLiteral("mac_auto_change_failed"), 5);
        QCOMPARE(events.size(), 5);
        for (int i = 0; i < 5; ++i) {
            const QJsonObject params = events.at(i).value(QStringLiteral("params")).toObject();
            QCOMPARE(params.value(QStringLiteral("source")).toString(), QStringLiteral("random"));
            // The count is sent as a string and includes the failure being reported, so the first
            // event says 1.
            QCOMPARE(params.value(QStringLiteral("consecutive_failures")).toString(), QString::number(i + 1));
            // The reason must never be empty and is limited to 100 characters.
            const QString reason = params.value(QStringLiteral("reason")).toString();
            QVERIFY2(!reason.isEmpty() && reason.size() <= 100, qPrintable(reason));
        }

        server_->clearFaults();
        const Timestamp due = *subject->runtime().nextRun;
        clock_->set(due.toDateTime());
        timers_->pending()->fire();
        QVERIFY(changesEnded(6));
        // After a success the full interval applies again: 11700 + 3600 = 15300. The expected
        // value has no lastFailure, so the old message must be gone as well.
        QCOMPARE(subject->runtime(), (Status{.lastSuccess = due, .nextRun = due.addingSeconds(3600), .consecutiveFailures = 0}));
    }

    // A re-plan while a scheduled change runs cancels it; the cancelled change
    // is a failure whose back-off replaces the date the re-plan had set, and no
    // second change starts meanwhile.
    void replanCancelsTheRunningChange()
    {
        // The delay is longer than the 20 seconds that changesEnded() waits, so the change can end
        // in time only by being cancelled.
        server_->setFault(kRandom, ZarnTesting::CatalogueFault::delayed(std::chrono::seconds(30)));
        auto subject = started(enabled(), Status{.nextRun = at(3600)});
        clock_->set(dateAt(3600));
        subject->reevaluateOverdueWork();
        QTRY_VERIFY(apply_->isApplying());

        clock_->set(dateAt(3660));
        // Re-plans at 3660 for 3660 + 3600 = 7260, checked just below before the cancelled change
        // has reported its end.
        subject->update(enabled(Interval::oneHour));
        QCOMPARE(subject->runtime().nextRun, at(3660 + 3600));
        subject->reevaluateOverdueWork();
        QVERIFY(changesEnded(1));
        settle();

        QCOMPARE(changesStarted(), 1);
        QCOMPARE(subject->runtime().consecutiveFailures, 1);
        QCOMPARE(subject->runtime().lastFailure, QStringLiteral("The operation was cancelled."));
        // The cancellation counts as the first failure, so its delay of 300 seconds from the
        // clock's 3660 gives 3960, which replaces 7260.
        QCOMPARE(subject->runtime().nextRun, at(3660 + 300));
        QCOMPARE(storedRuntime(), subject->runtime());
        QCOMPARE(pendingDeadline(), std::optional(3660.0 + 300));
        QCOMPARE(notified_.back(), subject->runtime());
    }

    // Switched off while the picture was being set: the change completes and
    // still stores a date, but nothing is planned; switching on plans afresh.
    void successAfterSwitchingOff()
    {
        auto subject = started(enabled(), Status{.nextRun = at(3600)});
        onActivity_ = [&](const WallpaperApplyActivity& activity) {
            // Reacts to the applying stage, when the picture is already being set. At that point
            // switching off no longer cancels the change, unlike during the request in
            // replanCancelsTheRunningChange().
            if (activity == WallpaperApplyActivity::applying(WallpaperSource::random)) subject->update(disabled());
        };
        clock_->set(dateAt(3600));
        subject->reevaluateOverdueWork();
        QVERIFY(changesEnded(1));

        QCOMPARE(successes_.size(), 1);
        // The success stores 3600 + 21600 = 25200 even though the automation is off by now; the
        // check for active timers below shows that the date is not acted on.
        QCOMPARE(subject->runtime(), (Status{.lastSuccess = at(3600), .nextRun = at(3600 + 21600), .consecutiveFailures = 0}));
        QCOMPARE(storedRuntime(), subject->runtime());
        QVERIFY(timers_->active().isEmpty());

        clock_->set(dateAt(4000));
        subject->update(enabled());
        // The stored 25200 is not taken up again: switching on counts from the clock, 4000 + 21600
        // = 25600.
        QCOMPARE(subject->runtime().nextRun, at(4000 + 21600));
        QCOMPARE(pendingDeadline(), std::optional(4000.0 + 21600));
    }

    void recordsInANewProcess_data()
    {
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("stored by another coordinator") << false;
        QTest::newRow("corrupt records") << true;
    }

    // A second coordinator over the same settings, in another process, reads
    // what the first stored, or starts from the defaults when it cannot.
    void recordsInANewProcess()
    {
        QFETCH(bool, corrupt);
        const DisplayTarget one = DisplayTarget::display(QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230"), QStringLiteral("DELL"));
        Preferences preferences = enabled(Interval::twelveHours, WallpaperSource::today, one);
        Status runtime;
        {
            // The first coordinator is destroyed at the end of this block, so it cannot write to
            // the settings while the records are replaced or the other process runs.
            auto first = coordinator();
            first->start();
            // With nothing stored the automation starts off; this switches it on at 0 and plans
            // 43200. The manual failure that follows leaves that date alone.
            first->update(preferences);
            first->recordManualFailure(QStringLiteral("Offline"));
            runtime = first->runtime();
        }
        QCOMPARE(runtime.nextRun, at(43200));
        if (corrupt) {
            // Both records are valid JSON and fail on their content: the interval is unknown and
            // the target missing, and the status has no failure count.
            settings().set(kPreferencesKey, QByteArray(R"({"isEnabled":true,"source":"today","interval":2})"));
            settings().set(kRuntimeKey, QByteArray(R"({"nextRun":1})"));
            preferences = WallpaperAutomationCoordinator::defaultPreferences();
            runtime = Status{};
        }

        // Launched a day later: the plan moves one interval past the launch.
        const QDateTime launch = dateAt(86400);
        // The launch time is passed as an argument, since this test's fake clock does not reach
        // another process. The environment leads the probe to the same home and so to the same
        // settings file.
        const ZarnTest::ProbeRun probe = ZarnTest::runProbe(QStringLiteral(ZARN_AUTOMATION_PROBE),
                                                            {launch.toString(Qt::ISODateWithMs)},
                                                            environment_->processEnvironment());
        QVERIFY2(probe.finished && probe.exitCode == 0, probe.standardError.constData());
        // The probe reports twice: "read" is what it found in the records, "started" is the state
        // after its start, where an overdue date has been moved.
        const QJsonObject read = probe.report.value(QStringLiteral("read")).toObject();
        QCOMPARE(Preferences::fromJson(Platform::Json::Reader(read.value(QStringLiteral("preferences")).toObject())), preferences);
        QCOMPARE(Status::fromJson(Platform::Json::Reader(read.value(QStringLiteral("runtime")).toObject())), runtime);

        // The other process has changed the file, so this one must read it again before
        // storedRuntime() can show the new date.
        settings().synchronize();
        // The stored 43200 is past at the launch, so the plan becomes 86400 + 43200 = 129600.
        // After corrupt records the defaults apply, which are off and plan nothing.
        const std::optional<Timestamp> planned = corrupt ? std::nullopt : std::optional(at(86400 + 43200));
        QCOMPARE(Status::fromJson(Platform::Json::Reader(probe.report.value(QStringLiteral("started")).toObject())).nextRun, planned);
        if (!corrupt) QCOMPARE(storedRuntime().nextRun, planned);
    }
};

// The test class has Q_OBJECT inside a .cpp file, so the generated moc code is included here,
// after the class is complete.
ZARN_TEST_GUILESS_MAIN(WallpaperAutomationCoordinatorTest)
#include "tst_WallpaperAutomationCoordinator.moc"

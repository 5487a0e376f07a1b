// The apply coordinator end to end: the public API client and the download
// service against the local catalogue server, the display service over the
// test session's Xvfb monitors (ZARN-LEFT, ZARN-RIGHT), and real desktops: the
// X11 root window of that server, and GNOME's settings on a dconf database of
// the test's own. A desktop that refuses one monitor cannot be provoked there;
// that case runs on an in-memory desktop.
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/DisplayServiceError.h"
#include "ZarnKit/Mac/ImageFileDownload.h"
#include "ZarnKit/Mac/PartialDownloads.h"
#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperApplyError.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "CatalogueServer.h"

#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/SettingsBus.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/Await.h"
#include "Platform/BoundedReplyBody.h"
#include "Platform/DecodingPool.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "Platform/Log/LogRegistry.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <QtTest>

using namespace ZarnKit;
using Platform::DesktopBackend;
using ZarnTesting::CatalogueFault;
using ZarnTesting::CatalogueServer;
using ZarnTest::FakeDesktopBackend;
using Failure = FakeDesktopBackend::Failure;
using Reach = Platform::DesktopBackendError::Reach;

namespace {
// Given both to the local server and to the client's configuration, so that the tokens the client
// signs and the key the server holds belong together.
const QByteArray kSecret = QByteArrayLiteral("k3F5dV3kO0hK0nT7pV6sK0dQ8kW9bC5x");
const QString kToday = QStringLiteral("/v3/wallpapers/today");
const QString kTodayImage = QStringLiteral("/images/1003");
// An id that neither test monitor has. Its title still appears in log lines and in the error, so
// the expected texts below depend on it.
const DisplayTarget kDetached = DisplayTarget::display(QStringLiteral("0FF1CE00-0000-5000-8000-000000000000"), QStringLiteral("Studio Display"));

// The coordinator's own lines ("<level>: <text>"); the client's and the downloader's are left out.
class CoordinatorLog : public Platform::LogSink {
public:
    // Receives records from every source file, since it is registered with the full mask, and
    // keeps those whose file path ends in the coordinator's name, whatever folder it was built in.
    void write(const Platform::LogRecord& record) override
    {
        if (!record.file.endsWith(QStringLiteral("WallpaperApplyCoordinator.cpp"))) return;
        // Two labels only: a record of any other level than error is listed as "info: ".
        const bool error = record.flag == unsigned(Platform::LogFlag::error);
        lines << (error ? QStringLiteral("error: ") : QStringLiteral("info: ")) + record.message;
    }
    QStringList lines;
};

// Joins the reports into one text, so a single comparison covers their number, order and content:
// a report too many or out of place shows up in the failure message.
QString describeAll(const QList<WallpaperApplyActivity>& activities)
{
    QStringList texts;
    for (const WallpaperApplyActivity& activity : activities) texts << activity.describe();
    return texts.join(QStringLiteral(" -> "));
}

QStringList names(const QList<DisplayApplicationOutcome>& outcomes)
{
    QStringList result;
    for (const DisplayApplicationOutcome& outcome : outcomes) result << outcome.display.name;
    return result;
}

// What the task threw; null when it returned.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task)
{
    try {
        // Runs the event loop until the task ends and rethrows what the task threw, which is what
        // the handler below catches.
        Platform::waitFor(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// The thrown error as an `E` (alive as long as `failure`); null when it is something else.
template <typename E>
const E* thrownAs(const std::exception_ptr& failure)
{
    // A task that returned normally ends here without a message; the caller's QVERIFY on the null
    // pointer then fails.
    if (!failure) return nullptr;
    try {
        // Rethrowing lets the catch clause do the type match, so a class derived from `E` matches
        // too: failures() asks for Platform::Error and gets errors of several kinds. Callers that
        // read the error must keep the exception pointer in a variable; those that only test for
        // null may pass a temporary.
        std::rethrow_exception(failure);
    } catch (const E& error) {
        return &error;
    } catch (...) {
        // Prints the error that came instead, as the failed check in the caller would only show a
        // null pointer.
        qWarning() << "threw" << Platform::describeCurrentException(failure);
    }
    return nullptr;
}
}  // namespace

// QTest columns and QFETCH carry values as meta types, so each type of this test's own tables is
// declared here.
Q_DECLARE_METATYPE(CatalogueFault)
Q_DECLARE_METATYPE(DisplayTarget)
Q_DECLARE_METATYPE(QList<Failure>)

class WallpaperApplyCoordinatorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CatalogueServer> server_;
    // Replaced before each test and each data row by init(), unlike settingsEnvironment_, which
    // lasts for the whole run because the settings bus is built on it.
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    std::shared_ptr<CoordinatorLog> log_ = std::make_shared<CoordinatorLog>();
    // One network manager for the API clients and the download services, which hold plain pointers
    // to it; they must be gone before it is.
    QNetworkAccessManager session_;
    std::shared_ptr<DisplayService> displays_ = std::make_shared<DisplayService>();
    std::shared_ptr<DesktopBackend> backend_;  // the X11 root window
    std::unique_ptr<ZarnTest::TestEnvironment> settingsEnvironment_;
    // Declared after its environment and before gnome_, so destruction runs backend, bus,
    // environment, and nothing outlives what it was built on.
    std::unique_ptr<ZarnTest::SettingsBus> settingsBus_;
    std::shared_ptr<DesktopBackend> gnome_;
    QList<WallpaperApplyActivity> activities_;
    // Called after an activity has been recorded. A test may capture its locals by reference here,
    // so init() empties it before the next test reports anything.
    std::function<void(const WallpaperApplyActivity&)> onActivity_;

    // Each call makes a new client with a fixed identity and no user token; only the network
    // manager is shared between them.
    std::shared_ptr<ZarnPublicAPI::ZarnPublicAPIClient> publicClient()
    {
        return std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(
            ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = server_->publicAPIBaseURL(), .jwtSecret = kSecret},
            &session_, []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> {
                // The lambda captures nothing, so the coroutine does not depend on the lambda
                // object still being there when it resumes.
                co_return ZarnPublicAPI::ZarnRequestContext{.issuer = "com.zarn.app", .subject = "tester", .authToken = {}, .metadata = {}};
            });
    }

    // Wires a coordinator from real parts around the given desktop. Its activity callback writes
    // into this object, and its download service is its own, so two coordinators share cached
    // pictures only through the cache folder. Without `cacheUpkeep` a null pointer is passed on,
    // which is what tests that do not look at the clean-up use.
    std::unique_ptr<WallpaperApplyCoordinator> coordinator(std::shared_ptr<DesktopBackend> backend,
                                                           bool sizedForTheDisplays = true,
                                                           std::shared_ptr<const WallpaperCacheUpkeep> cacheUpkeep = nullptr)
    {
        auto api = publicClient();
        auto displays = displays_;
        return std::make_unique<WallpaperApplyCoordinator>(
            api, std::make_shared<WallpaperDownloadService>(&session_),
            std::make_shared<DesktopWallpaperService>(std::move(backend), displays_),
            [displays, sizedForTheDisplays](const DisplayTarget& target) {
                // An empty result makes the coordinator ask for today's record without
                // targetResolution; the record then carries no device image and imageUrl is used.
                return sizedForTheDisplays ? displays->targetResolution(target) : std::nullopt;
            },
            [this](const WallpaperApplyActivity& activity) {
                // Recorded before the hook runs, so the hook sees a list that already includes the
                // activity it is called for.
                activities_ << activity;
                if (onActivity_) onActivity_(activity);
            },
            std::move(cacheUpkeep));
    }

    QString origin() const { return server_->serverURL().toString(); }

    static QString cachedFile(const WallpaperApplyResult& result)
    {
        // A picture that is not cached gives an empty path, for which QFileInfo::exists is false,
        // so a lost file fails the caller's check instead of passing unnoticed.
        return WallpaperDownloadService::cachedFileURL(result.wallpaperID, result.imageUrl).value_or(QUrl()).toLocalFile();
    }

    // Today's record with `deviceImageUrl` replaced.
    QByteArray todayRecordWithDeviceImage(const QString& deviceImageUrl) const
    {
        // The other addresses stay valid, so a failure can only come from the device image address
        // under test.
        const QString image = origin() + QStringLiteral("/images/1003?size=2560x1440");
        return QJsonDocument(QJsonObject{{"id", 1003}, {"imageUrl", image}, {"deviceImageUrl", deviceImageUrl},
                                         {"largeThumbnail", image}, {"mediumThumbnail", image}, {"smallThumbnail", image},
                                         {"date", "2024-05-01"}})
            .toJson(QJsonDocument::Compact);
    }

    // The id of the wallpaper whose image was downloaded last.
    QString downloadedWallpaperID() const
    {
        // A random wallpaper's id is not known beforehand, so it is read from the server's request
        // list. The path "/images/1001" splits at "/" into "", "images" and "1001"; section 2 is
        // the id. Later requests overwrite earlier ones, and the result is empty when no image was
        // requested.
        QString id;
        for (const auto& recorded : server_->requests())
            if (recorded.request.path.startsWith(QStringLiteral("/images/"))) id = recorded.request.path.section(QLatin1Char('/'), 2, 2);
        return id;
    }

    // The picture each resolved screen shows now, as the desktop reports it.
    QList<Platform::DesktopPicture> shownPictures(DesktopBackend& backend)
    {
        // One entry per resolved display, in the order of resolve(): index 0 is ZARN-LEFT, the
        // main display, and index 1 is ZARN-RIGHT. The tests below index the list on that basis.
        QList<Platform::DesktopPicture> pictures;
        for (const ResolvedDisplay& resolved : displays_->resolve(DisplayTarget::allDisplays()))
            pictures << Platform::waitFor(backend.currentPicture(DesktopWallpaperService::desktopScreen(resolved)));
        return pictures;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so no test runs against a platform without
        // these monitors.
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs the test session's X server");
        // The expected display names, outcome counts and list positions in this class all assume
        // exactly two monitors.
        QCOMPARE(displays_->availableDisplays().size(), 2);
        server_ = std::make_unique<CatalogueServer>(kSecret);
        server_->start();
        backend_ = Platform::makeX11RootWindowBackend();
        settingsEnvironment_ = std::make_unique<ZarnTest::TestEnvironment>();
        settingsBus_ = std::make_unique<ZarnTest::SettingsBus>(*settingsEnvironment_);
        QVERIFY2(settingsBus_->isRunning(), qPrintable(settingsBus_->failure()));
        // Made after the settings bus is known to run, so that the backend works on the test's own
        // settings and not on a user's.
        gnome_ = Platform::makeGnomeBackend();
        Platform::LogRegistry::shared().add(log_, Platform::kLogMaskAll);
    }

    void init()
    {
        // init() runs before every data row too. The rows that count image requests need a cache
        // without the pictures of earlier rows, or a cached file would take the place of a
        // download.
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        // The server outlives the single tests, so a fault or a recorded request left from one
        // would change the results of the next.
        server_->clearFaults();
        server_->clearRequests();
        log_->lines.clear();
        activities_.clear();
        onActivity_ = {};
    }

    void appliesTodaysWallpaper_data()
    {
        // `sized` decides whether the coordinator learns a resolution, and `imageSize` is the size
        // that must then appear in the chosen image address: 1920x1080 when it is asked for,
        // 2560x1440 from the record's own imageUrl when it is not.
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<bool>("sized");
        QTest::addColumn<QString>("imageSize");
        QTest::addColumn<DisplayTarget>("target");
        QTest::addColumn<QString>("where");  // as the log names it
        const DisplayTarget all = DisplayTarget::allDisplays();
        // All displays are sized for the primary one; without a size the record has no device image.
        QTest::newRow("root window, device image for the primary screen") << false << true << "1920x1080" << all << "All Displays";
        QTest::newRow("root window, no size: the image address") << false << false << "2560x1440" << all << "All Displays";
        QTest::newRow("GNOME, device image for the primary screen") << true << true << "1920x1080" << all << "All Displays";
        // A choice kept from a desktop with a picture per display, even of one not attached now.
        const QString widened = QStringLiteral("All Displays (the desktop sets one picture for all displays; %1 was chosen)");
        // GNOME holds one picture for all displays, so the target is widened and both monitors
        // must be among the outcomes. This is also why the detached display succeeds here, while
        // on the root window in failures() it is an error.
        QTest::newRow("GNOME, main display chosen: all displays")
            << true << true << "1920x1080" << DisplayTarget::mainDisplay() << widened.arg("Main Display");
        QTest::newRow("GNOME, a detached display chosen: all displays")
            << true << true << "1920x1080" << kDetached << widened.arg("Studio Display");
    }

    void appliesTodaysWallpaper()
    {
        QFETCH(bool, gnome);
        QFETCH(bool, sized);
        QFETCH(QString, imageSize);
        QFETCH(DisplayTarget, target);
        QFETCH(QString, where);
        DesktopBackend& desktop = gnome ? *gnome_ : *backend_;
        // Taken before the change, because the options read afterwards must equal these: a change
        // may replace the picture but not how it is laid out.
        const QList<Platform::DesktopPicture> before = shownPictures(desktop);
        auto subject = coordinator(gnome ? gnome_ : backend_, sized);
        // Connected before apply() is called, as that call already sends the first signal before
        // it returns its task.
        QSignalSpy applying(subject.get(), &WallpaperApplyCoordinator::isApplyingChanged);

        const WallpaperApplyResult result = Platform::waitFor(subject->apply(WallpaperSource::today, target));

        QCOMPARE(describeAll(activities_), QStringLiteral("fetching(today, wallpaperID: nil) -> downloading(today) -> "
                                                          "applying(today) -> succeeded"));
        QCOMPARE(result.wallpaperID, 1003);
        QCOMPARE(result.imageUrl, origin() + QStringLiteral("/images/1003?size=") + imageSize);
        QCOMPARE(names(result.outcomes), (QStringList{"ZARN-LEFT", "ZARN-RIGHT"}));
        QVERIFY(result.failedDisplays().isEmpty());
        // value(0) gives a default entry when no request was recorded, so that case compares as
        // empty text instead of reading past the end. Without a size the item must be absent, and
        // an absent item reads as empty as well.
        QCOMPARE(server_->requests(kToday).value(0).request.query.queryItemValue("targetResolution"),
                 sized ? imageSize : QString());

        const QString file = WallpaperDownloadService::cachedFileURL(1003, result.imageUrl).value_or(QUrl()).toLocalFile();
        QVERIFY(QFileInfo::exists(file));
        // Read back from the desktop, each screen's options as they were.
        const QList<Platform::DesktopPicture> after = shownPictures(desktop);
        QCOMPARE(after.size(), 2);
        for (int screen = 0; screen < 2; ++screen) {
            // Compared with the cache path and not only with the reported outcome, so a backend
            // that claims success without setting anything fails here.
            QCOMPARE(after.at(screen).filePath, file);
            QCOMPARE(after.at(screen).options, before.at(screen).options);
        }

        QCOMPARE(log_->lines, (QStringList{"info: Applying today wallpaper to " + where,
                                           "info: Wallpaper 1003 applied to 2 display(s)"}));
        QVERIFY(!subject->isApplying());
        // One change to true and one back to false; a third signal would mean the state flickered
        // during the change.
        QCOMPARE(applying.size(), 2);
        QCOMPARE(applying.at(0).at(0).toBool(), true);
        QCOMPARE(applying.at(1).at(0).toBool(), false);
    }

    // Sixteen answers at the JSON bound arrive at once while today's wallpaper
    // is applied: the change completes, every answer is read, and the
    // decoding pool never decoded more at once than its threads and its
    // budget allow (one large answer and one small).
    void aChangeCompletesDuringABurstOfLargeAnswers()
    {
        // Some 600,000 tags: a tree far larger than its text, and slow to read.
        QByteArray large = R"({"id":1001,"imageUrl":"http://127.0.0.1/images/a","mediumThumbnail":"http://127.0.0.1/m",)"
                           R"("smallThumbnail":"http://127.0.0.1/s","meta":{"tags":["tag")";
        while (large.size() < Platform::kMaximumJSONBodySize - 16) large += R"(,"tag")";
        // Closes the tags array, meta and the record. The loop last appends six bytes at a length
        // of at most the bound minus 17, so the text ends at most 8 bytes below the bound: -17 + 6
        // + 3 = -8. The body is as large as it can be and still within the limit.
        large += "]}}";
        // The fault mechanism serves as a canned answer here: status 200 with the large body in
        // place of the normal record.
        server_->setFault(QStringLiteral("/v3/wallpapers/1001"),
                          {.status = 200, .body = large, .contentType = QByteArray("application/json")});
        const auto burstClient = publicClient();
        Platform::DecodingPool& pool = Platform::DecodingPool::shared();
        // The pool is shared by the process, so the peaks of earlier tests would otherwise be
        // counted in the figures checked below.
        pool.resetPeaks();
        std::vector<QCoro::Task<ZarnPublicAPI::ZarnWallpaper>> burst;
        // Each task starts when it is created and none is awaited yet, so the sixteen requests are
        // under way together.
        for (int i = 0; i < 16; ++i) burst.push_back(burstClient->fetchWallpaperDetail(1001));
        // Waits until decoding has begun, so that the change really overlaps the burst; started
        // earlier, it could finish before the first large answer arrives.
        QTRY_VERIFY_WITH_TIMEOUT(pool.peaks().threads > 0, 5000);

        auto subject = coordinator(backend_);
        const WallpaperApplyResult result =
            Platform::waitFor(subject->apply(WallpaperSource::today, DisplayTarget::allDisplays()));
        QCOMPARE(result.wallpaperID, 1003);
        QVERIFY(result.failedDisplays().isEmpty());
        // The tasks are awaited only after the change has completed, which shows that the change
        // did not need the burst to be finished by the test.
        for (auto& fetching : burst) QCOMPARE(Platform::waitFor(std::move(fetching)).id, 1001);

        const Platform::DecodingPool::Peaks peaks = pool.peaks();
        const Platform::DecodingPool::Limits& limits = pool.limits();
        QVERIFY2(peaks.threads <= limits.threads, qPrintable(QString::number(peaks.threads)));
        // The lower limit shows that the count did include a whole large answer, so a peak that
        // was never recorded cannot pass. The upper limit is the byte budget plus one body small
        // enough to go uncounted.
        QVERIFY2(peaks.bytes >= large.size() && peaks.bytes <= limits.byteBudget + limits.uncountedBody,
                 qPrintable(QString::number(peaks.bytes)));
    }

    // With nothing to spare in the cache, each change keeps only what the
    // monitors of the X11 root window show: the right one still shows the
    // first picture, the left one the last; the picture in between goes.
    void theCacheKeepsWhatTheMonitorsShow()
    {
        // A budget of 0 leaves no room for a picture that no screen shows, so what survives is
        // exactly what the clean-up takes to be in use.
        const auto upkeep = std::make_shared<WallpaperCacheUpkeep>(0, [] { return QStringList(); });
        auto subject = coordinator(backend_, true, upkeep);
        // The order builds the state to check: 1003 on both screens, then 1001 on the left, then
        // 1002 on the left. The right screen keeps 1003 throughout, and 1001 ends up on no screen.
        const WallpaperApplyResult first = Platform::waitFor(subject->apply(WallpaperSource::today, DisplayTarget::allDisplays()));
        const WallpaperApplyResult second = Platform::waitFor(subject->applyDirect(1001, std::nullopt, DisplayTarget::mainDisplay()));
        // The second picture is in the cache after its own change, so its absence at the end is
        // the work of the third change.
        QVERIFY(WallpaperDownloadService::cachedFileURL(second.wallpaperID, second.imageUrl));
        const WallpaperApplyResult third = Platform::waitFor(subject->applyDirect(1002, std::nullopt, DisplayTarget::mainDisplay()));

        const auto file = [](const WallpaperApplyResult& result) {
            return WallpaperDownloadService::cachedFileURL(result.wallpaperID, result.imageUrl).value_or(QUrl()).toLocalFile();
        };
        const QList<Platform::DesktopPicture> shown = shownPictures(*backend_);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).filePath, file(third));
        QCOMPARE(shown.at(1).filePath, file(first));
        const QDir folder(WallpaperDownloadService::cacheDirectoryURL().toLocalFile());
        QStringList expected{QFileInfo(file(first)).fileName(), QFileInfo(file(third)).fileName()};
        expected.sort();
        // The whole folder is compared, hidden files included, so a partial file left behind by a
        // download would fail this as well. Both lists are sorted by name, as the order of the
        // changes is not the order of the names.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    // While a screen's picture cannot be read back it may show any cached
    // picture, so none is removed; once both read, the one no screen shows goes.
    void theCacheKeepsEveryPictureWhileAScreenIsUnknown_data()
    {
        QTest::addColumn<QStringList>("unreadable");
        QTest::addColumn<bool>("firstStays");
        QTest::newRow("the other screen cannot be read") << QStringList{"ZARN-RIGHT"} << true;
        QTest::newRow("both screens read") << QStringList() << false;
    }

    void theCacheKeepsEveryPictureWhileAScreenIsUnknown()
    {
        QFETCH(QStringList, unreadable);
        QFETCH(bool, firstStays);
        auto desktop = std::make_shared<FakeDesktopBackend>();
        // The fake fails to report the picture of the connectors named here; setting a picture on
        // them is not affected, and this test changes only the main display anyway.
        desktop->unreadable = QSet<QString>(unreadable.begin(), unreadable.end());
        auto subject = coordinator(desktop, true, std::make_shared<WallpaperCacheUpkeep>(0, [] { return QStringList(); }));
        const WallpaperApplyResult first = Platform::waitFor(subject->applyDirect(1001, std::nullopt, DisplayTarget::mainDisplay()));
        const QString firstFile = cachedFile(first);
        // Checked before the second change, so that the last comparison tells a removed file from
        // one that was never written.
        QVERIFY(QFileInfo::exists(firstFile));
        const WallpaperApplyResult second = Platform::waitFor(subject->applyDirect(1002, std::nullopt, DisplayTarget::mainDisplay()));
        QCOMPARE(desktop->pictures.value(QStringLiteral("ZARN-LEFT")).filePath, cachedFile(second));
        // With both screens readable, 1001 is shown nowhere after the second change and goes. With
        // ZARN-RIGHT unreadable it might be shown there, so it stays despite the budget of 0.
        QCOMPARE(QFileInfo::exists(firstFile), firstStays);
    }

    // Partial files that interrupted downloads left behind (an hour old here)
    // go with the next change; the file of a download still running stays,
    // even when its time reads older (the clock was set back), and so does
    // any other file.
    void leftoverPartialDownloadsGo()
    {
        const QString folder = WallpaperDownloadService::cacheDirectoryURL().toLocalFile();
        const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);
        // Writes a file of the given size and dates it an hour back. It returns an empty text when
        // the file cannot be written; the check after the lists catches that for all five files at
        // once.
        const auto plant = [&](const QString& name, qsizetype size) {
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'p')) != size) return QString();
            // Closed first, so that the buffered bytes are on disk before the time is set; a later
            // write would move the time to now.
            file.close();
            // Setting a time needs an open file, and ReadWrite keeps the content, where WriteOnly
            // alone would cut the file to nothing.
            file.open(QIODevice::ReadWrite);
            file.setFileTime(anHourAgo, QFileDevice::FileModificationTime);
            return file.fileName();
        };
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // One file for each of the two endings that count as partial; 2 << 20 is 2,097,152 bytes,
        // so size is varied along with the ending.
        const QStringList leftovers{plant(hiddenFileName(QStringLiteral(".part")), 2 << 20),
                                    plant(hiddenFileName(QStringLiteral(".download")), 1000)};
        // Near misses that must stay: a hidden file without an id, the right ending with the id in
        // lower case, and an upper-case id with an ending that merely starts like ".part".
        const QStringList others{plant(QStringLiteral(".kept"), 10), plant(QLatin1Char('.') + uuid.toLower() + QStringLiteral(".part"), 10),
                                 plant(QLatin1Char('.') + uuid + QStringLiteral(".partial"), 10)};
        QVERIFY(!leftovers.contains(QString()) && !others.contains(QString()));

        // A download that sends its picture slowly.
        server_->setFault(QStringLiteral("/images/1001"), CatalogueFault::trickled(512, std::chrono::milliseconds(200)));
        // A service apart from the coordinator's own, so the clean-up has to recognise a running
        // download that its own service did not start.
        WallpaperDownloadService downloads(&session_);
        Platform::CancellationToken stopRunning;
        QCoro::Task<QUrl> running =
            downloads.download(1001, QUrl(origin() + QStringLiteral("/images/1001?size=1920x1080")), stopRunning);
        // The partial file the download writes.
        const auto runningPartialFile = [&] {
            // The Hidden filter is needed because the names begin with a dot. The planted files
            // also pass the name test, so they are excluded by path and what is left is the
            // running download's file.
            for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                if (PartialDownloads::isPartialFileName(entry.fileName()) && !leftovers.contains(entry.filePath()))
                    return entry.filePath();
            return QString();
        };
        QString runningFile;
        // The macro evaluates the whole expression again on each try, so the assignment both polls
        // the folder and keeps the name once it is found.
        QTRY_VERIFY(!(runningFile = runningPartialFile()).isEmpty());
        // Waits for the first bytes, so the file is one that is really being written and not just
        // created.
        QTRY_VERIFY(QFileInfo(runningFile).size() > 0);
        {
            // ReadWrite leaves the bytes already received in place. The file now looks as old as
            // the leftovers, so age alone cannot decide which of them goes.
            QFile file(runningFile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
        }

        // The default budget is far from used up by these small files, so what disappears does so
        // for being a leftover and not for lack of room.
        auto subject = coordinator(std::make_shared<FakeDesktopBackend>(), true,
                                   std::make_shared<WallpaperCacheUpkeep>(WallpaperCacheUpkeep::kDefaultBudget, [] { return QStringList(); }));
        (void)Platform::waitFor(subject->apply(WallpaperSource::today, DisplayTarget::allDisplays()));
        for (const QString& leftover : leftovers) QVERIFY2(!QFileInfo::exists(leftover), qPrintable(leftover));
        for (const QString& other : others) QVERIFY2(QFileInfo::exists(other), qPrintable(other));
        // Checked while the download is still running; once it is cancelled below, the file is
        // expected to go.
        QVERIFY(QFileInfo::exists(runningFile));

        // Ends the slow download instead of waiting for it. The task must then throw the
        // cancellation and take its own partial file with it.
        stopRunning.cancel();
        QVERIFY(thrownAs<Platform::CancelledError>(failureOf(std::move(running))));
        QVERIFY(!QFileInfo::exists(runningFile));
    }

    // A second change while one runs is refused without a word; the first
    // completes, and a later one runs.
    void oneChangeAtATime()
    {
        auto subject = coordinator(backend_);
        // apply() runs up to its first suspension before it returns, so the coordinator is already
        // busy on the next line although nothing has been awaited.
        QCoro::Task<WallpaperApplyResult> first = subject->apply(WallpaperSource::today, DisplayTarget::allDisplays());
        QVERIFY(subject->isApplying());

        // Differs from the first call in source and target, so a refused change that got through
        // would show in the reports and in the log.
        const std::exception_ptr failure = failureOf(subject->apply(WallpaperSource::random, DisplayTarget::mainDisplay()));
        const auto* refused = thrownAs<WallpaperApplyError>(failure);
        QVERIFY(refused);
        // Both the kind of error and its text are checked, as the user is shown the text.
        QCOMPARE(*refused, WallpaperApplyError::alreadyInProgress());
        QCOMPARE(refused->localizedDescription(), QStringLiteral("A wallpaper change is already running."));
        QCOMPARE(describeAll(activities_), QStringLiteral("fetching(today, wallpaperID: nil)"));
        QCOMPARE(log_->lines, QStringList{"info: Applying today wallpaper to All Displays"});
        // The refused call must not clear the flag on its way out, since that would let a third
        // change start beside the first.
        QVERIFY(subject->isApplying());

        QCOMPARE(Platform::waitFor(std::move(first)).wallpaperID, 1003);
        QCOMPARE(activities_.last(), WallpaperApplyActivity::succeeded());
        QVERIFY(!subject->isApplying());

        // A given wallpaper, attributed to no source: the reports carry none.
        activities_.clear();
        // Reports and log lines are cleared, so the comparisons below cover the third change
        // alone.
        log_->lines.clear();
        const WallpaperApplyResult third =
            Platform::waitFor(subject->applyDirect(1001, std::nullopt, DisplayTarget::mainDisplay()));
        QCOMPARE(third.wallpaperID, 1001);
        // The main display is ZARN-LEFT, so only one outcome is returned and the log speaks of one
        // display.
        QCOMPARE(names(third.outcomes), QStringList{"ZARN-LEFT"});
        QCOMPARE(describeAll(activities_),
                 QStringLiteral("fetching(nil, wallpaperID: 1001) -> downloading(nil) -> applying(nil) -> succeeded"));
        QCOMPARE(log_->lines, (QStringList{"info: Applying selected wallpaper 1001 to Main Display",
                                           "info: Wallpaper 1001 applied to 1 display(s)"}));
    }

    void desktopRefusals_data()
    {
        // `returns` tells whether apply() gives a result or throws. The %1 in the lines stands for
        // the wallpaper id, which is known only after the random choice was made.
        QTest::addColumn<QStringList>("refusing");
        QTest::addColumn<bool>("returns");
        QTest::addColumn<QString>("lastReport");
        QTest::addColumn<QStringList>("lines");
        // One display that took the picture is enough for the change to return; the failure is
        // then told through the last report and an error line, without a closing "Apply failed"
        // line.
        QTest::newRow("one of two") << QStringList{"ZARN-RIGHT"} << true << "failed(Failed on 1 display(s).)"
                                    << QStringList{"info: Applying random wallpaper to All Displays",
                                                   "error: Wallpaper %1 failed on ZARN-RIGHT: ZARN-RIGHT still shows its previous picture."};
        // Each display's reason is logged; reasons that differ leave the general text.
        QTest::newRow("both") << QStringList{"ZARN-LEFT", "ZARN-RIGHT"} << false
                              << "failed(The wallpaper could not be applied to any selected display.)"
                              << QStringList{"info: Applying random wallpaper to All Displays",
                                             "error: Wallpaper %1 failed on ZARN-LEFT: ZARN-LEFT still shows its previous picture.",
                                             "error: Wallpaper %1 failed on ZARN-RIGHT: ZARN-RIGHT still shows its previous picture.",
                                             "error: Apply failed: The wallpaper could not be applied to any selected display."};
    }

    void desktopRefusals()
    {
        QFETCH(QStringList, refusing);
        QFETCH(bool, returns);
        QFETCH(QString, lastReport);
        QFETCH(QStringList, lines);
        auto desktop = std::make_shared<FakeDesktopBackend>();
        desktop->refusing = QSet<QString>(refusing.begin(), refusing.end());
        auto subject = coordinator(desktop);

        if (returns) {
            const WallpaperApplyResult result =
                Platform::waitFor(subject->apply(WallpaperSource::random, DisplayTarget::allDisplays()));
            QCOMPARE(names(result.outcomes), (QStringList{"ZARN-LEFT", "ZARN-RIGHT"}));
            QCOMPARE(names(result.failedDisplays()), QStringList{"ZARN-RIGHT"});
        } else {
            const std::exception_ptr failure = failureOf(subject->apply(WallpaperSource::random, DisplayTarget::allDisplays()));
            // The exception pointer is held in a variable above, as the error is read through this
            // pointer afterwards.
            const auto* thrown = thrownAs<WallpaperApplyError>(failure);
            QVERIFY(thrown);
            // The two reasons name different displays and share no cause, so the error carries
            // none and the general text is used.
            QCOMPARE(*thrown, WallpaperApplyError::allDisplaysFailed());
        }
        QCOMPARE(describeAll(activities_), QStringLiteral("fetching(random, wallpaperID: nil) -> downloading(random) -> "
                                                          "applying(random) -> ") + lastReport);
        const QString wallpaperID = downloadedWallpaperID();
        // Only lines with a marker are filled in, as QString::arg prints a warning for text that
        // has none.
        for (QString& line : lines)
            if (line.contains(QStringLiteral("%1"))) line = line.arg(wallpaperID);
        QCOMPARE(log_->lines, lines);
        // Both displays were asked in both rows, so a refusal on the first does not stop the
        // change from trying the second.
        QCOMPARE(desktop->setConnectors(), (QStringList{"ZARN-LEFT", "ZARN-RIGHT"}));
        QVERIFY(!subject->isApplying());
    }

    // A desktop that cannot be reached at all fails every display the same
    // way: each display's line is logged and the user is told that reason.
    void aReasonEveryDisplaySharesIsShown()
    {
        // The copy with the unreachable server goes to the backend alone. The process keeps its
        // own DISPLAY, so the display service still finds two monitors and each gets its own
        // failure line.
        QProcessEnvironment gone = QProcessEnvironment::systemEnvironment();
        gone.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));
        auto subject = coordinator(Platform::makeX11RootWindowBackend(gone));
        const QString reason = QStringLiteral("There is no connection to the X server :987.");

        const std::exception_ptr failure = failureOf(subject->apply(WallpaperSource::today, DisplayTarget::allDisplays()));
        const auto* thrown = thrownAs<WallpaperApplyError>(failure);
        QVERIFY(thrown);
        // Equal reasons from both displays are carried in the error, in contrast to the plain
        // allDisplaysFailed() of desktopRefusals().
        QCOMPARE(*thrown, WallpaperApplyError::allDisplaysFailed(reason));
        QCOMPARE(thrown->localizedDescription(), reason);
        QCOMPARE(activities_.last(), WallpaperApplyActivity::failed(reason));
        // The shared reason is shown to the user once but logged per display, so the log still
        // tells which displays were affected.
        QCOMPARE(log_->lines, (QStringList{"info: Applying today wallpaper to All Displays",
                                           "error: Wallpaper 1003 failed on ZARN-LEFT: " + reason,
                                           "error: Wallpaper 1003 failed on ZARN-RIGHT: " + reason,
                                           "error: Apply failed: " + reason}));
        QVERIFY(!subject->isApplying());
    }

    // Displays whose texts differ only by naming the display tell the user
    // the cause they share; one display tells its own text, as it always did.
    void aCauseTheDisplaysShareIsShown_data()
    {
        // `shown` is the one text for the user, and `displayLines` holds "connector: text" for
        // each display; the test itself adds the common start of the log line.
        QTest::addColumn<DisplayTarget>("target");
        QTest::addColumn<QList<Failure>>("failures");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("displayLines");

        const DisplayTarget all = DisplayTarget::allDisplays();
        // The second text is the full one with the display's name, the third is the cause without
        // it. The full texts of two locked displays differ while their causes are equal, which is
        // how the shared cause can be found.
        const auto locked = [](const QString& connector) {
            return Failure{connector, QStringLiteral("Plasma refused the picture for %1: Widgets are locked").arg(connector),
                           QStringLiteral("Widgets are locked")};
        };
        const auto line = [](const Failure& failure) { return failure.connector + QStringLiteral(": ") + failure.text; };
        const Failure left = locked("ZARN-LEFT");
        const Failure right = locked("ZARN-RIGHT");
        QTest::newRow("locked on both") << all << QList<Failure>{left, right} << "Widgets are locked"
                                        << QStringList{line(left), line(right)};
        // With a single display there is nothing to shorten: the same failure as in the row above
        // is shown with its full text.
        QTest::newRow("locked on the one display chosen: its own text")
            << DisplayTarget::mainDisplay() << QList<Failure>{left} << left.text << QStringList{line(left)};
        const QString noReply = QStringLiteral("Did not receive a reply.");
        // Reach::desktop says that the failure concerns the whole desktop. The second display is
        // then not asked, and its line quotes the cause of the first, so both displays still share
        // one cause.
        const Failure hung{"ZARN-LEFT", "Plasma did not report the wallpaper of ZARN-LEFT: " + noReply, noReply, Reach::desktop};
        QTest::newRow("no reply: the second display is not asked")
            << all << QList<Failure>{hung} << noReply
            << QStringList{line(hung), "ZARN-RIGHT: Not tried after ZARN-LEFT failed: " + noReply};
        // "Widgets are locked" on the left and "Plasma has no desktop on the chosen displays." on
        // the right are unequal, so neither may be shown as the reason for both.
        const Failure noDesktop{"ZARN-RIGHT", "Plasma has no desktop on ZARN-RIGHT.", "Plasma has no desktop on the chosen displays."};
        QTest::newRow("causes that differ: the general text")
            << all << QList<Failure>{left, noDesktop} << "The wallpaper could not be applied to any selected display."
            << QStringList{line(left), line(noDesktop)};
    }

    void aCauseTheDisplaysShareIsShown()
    {
        QFETCH(DisplayTarget, target);
        QFETCH(QList<Failure>, failures);
        QFETCH(QString, shown);
        QFETCH(QStringList, displayLines);
        auto desktop = std::make_shared<FakeDesktopBackend>();
        desktop->failures = failures;
        auto subject = coordinator(desktop);

        const std::exception_ptr failure = failureOf(subject->apply(WallpaperSource::today, target));
        const auto* thrown = thrownAs<WallpaperApplyError>(failure);
        QVERIFY(thrown);
        QCOMPARE(thrown->localizedDescription(), shown);
        // The last report and the thrown error must tell the same text, whichever of the two a
        // caller shows.
        QCOMPARE(activities_.last(), WallpaperApplyActivity::failed(shown));
        // The expected log is built in the order of the change: the start, one line per display,
        // then the closing line with the text the user sees.
        QStringList lines{"info: Applying today wallpaper to " + target.title()};
        for (const QString& line : displayLines) lines << "error: Wallpaper 1003 failed on " + line;
        lines << "error: Apply failed: " + shown;
        QCOMPARE(log_->lines, lines);
        QVERIFY(!subject->isApplying());
    }

    // A picture the desktop cannot read leaves the cache, so that the next
    // change downloads it anew instead of finding the same file again.
    void aPictureTheDesktopCannotReadIsDownloadedAnew()
    {
        auto desktop = std::make_shared<FakeDesktopBackend>();
        auto subject = coordinator(desktop);
        // The address that the request for the primary screen's 1920x1080 leads to. The name of
        // the cache file depends on the id and on this address, so both must match what the
        // coordinator will download.
        const QString imageUrl = origin() + QStringLiteral("/images/1003?size=1920x1080");
        // The path is put together by hand because the file does not exist yet; cachedFileURL
        // gives no value for a picture that is not in the cache.
        const QString file = WallpaperDownloadService::cacheDirectoryURL().toLocalFile() + QLatin1Char('/') +
                             WallpaperDownloadService::cacheFileName(1003, QUrl(imageUrl));
        desktop->unreadablePictures = {file};

        const std::exception_ptr failure = failureOf(subject->apply(WallpaperSource::today, DisplayTarget::allDisplays()));
        const auto* thrown = thrownAs<WallpaperApplyError>(failure);
        QVERIFY(thrown);
        QCOMPARE(*thrown, WallpaperApplyError::allDisplaysFailed(QStringLiteral("The picture file %1 cannot be read.").arg(file)));
        // The file and the cache's answer are checked separately, as the next change relies on the
        // lookup finding nothing.
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1003, imageUrl), std::nullopt);
        QVERIFY(log_->lines.contains(QStringLiteral("info: Dropped the cached picture of wallpaper 1003: the desktop cannot read it")));

        // The desktop reads the file again from here on, so only the dropped cache entry can cause
        // the second download.
        desktop->unreadablePictures.clear();
        const WallpaperApplyResult result = Platform::waitFor(subject->apply(WallpaperSource::today, DisplayTarget::allDisplays()));
        QCOMPARE(result.imageUrl, imageUrl);
        // One image request per change. A count of 1 would mean that the second change had reused
        // the file the desktop could not read.
        QCOMPARE(server_->requests(QStringLiteral("/images/1003")).size(), 2);
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(desktop->pictures.value(QStringLiteral("ZARN-LEFT")).filePath, file);
        QCOMPARE(desktop->pictures.value(QStringLiteral("ZARN-RIGHT")).filePath, file);
    }

    void failures_data()
    {
        // `message` is the text of the thrown error and of the log, `shown` the text in the last
        // report. They differ where the server is at fault: "The wallpaper service returned HTTP
        // 503." is logged, while the user reads "The server sent no wallpaper."
        QTest::addColumn<QString>("faultPath");
        QTest::addColumn<CatalogueFault>("fault");
        QTest::addColumn<DisplayTarget>("target");
        QTest::addColumn<QString>("reports");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");  // what the activity tells the user
        QTest::addColumn<int>("imageRequests");

        const DisplayTarget all = DisplayTarget::allDisplays();
        const QString fetching = QStringLiteral("fetching(today, wallpaperID: nil)");
        const QString downloading = fetching + QStringLiteral(" -> downloading(today)");
        // An empty path means that no fault is set. The missing display is noticed only when the
        // picture is applied, so the image has been requested once by then.
        QTest::newRow("detached display: downloads, then fails")
            << QString() << CatalogueFault{} << kDetached << downloading + " -> applying(today)"
            << "Studio Display is disconnected. Reconnect it or choose another display."
            << "Studio Display is disconnected. Reconnect it or choose another display." << 1;
        // An empty device image address is an error of the record: the coordinator does not fall
        // back on the valid imageUrl beside it, and no image is requested.
        QTest::newRow("empty device image address")
            << kToday << CatalogueFault::withBody(todayRecordWithDeviceImage(QString())) << all << fetching
            << "The wallpaper does not contain a valid image URL." << "The wallpaper does not contain a valid image URL." << 0;
        // The space in the host name makes the address invalid, so the change ends before a
        // download is reported.
        QTest::newRow("device image address that does not parse")
            << kToday << CatalogueFault::withBody(todayRecordWithDeviceImage("http://exa mple.com/a b.jpg")) << all
            << fetching << "The wallpaper does not contain a valid image URL."
            << "The wallpaper does not contain a valid image URL." << 0;
        QTest::newRow("fetch refused") << kToday << CatalogueFault::withStatus(503) << all << fetching
                                       << "The wallpaper service returned HTTP 503." << "The server sent no wallpaper." << 0;
        // The count of 1 also shows that a refused download is not tried again.
        QTest::newRow("download refused") << kTodayImage << CatalogueFault::withStatus(404) << all << downloading
                                          << "The image server returned HTTP 404." << "The server sent no wallpaper." << 1;
    }

    void failures()
    {
        QFETCH(QString, faultPath);
        QFETCH(CatalogueFault, fault);
        QFETCH(DisplayTarget, target);
        QFETCH(QString, reports);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(int, imageRequests);
        if (!faultPath.isEmpty()) server_->setFault(faultPath, fault);
        auto subject = coordinator(backend_);

        const std::exception_ptr failure = failureOf(subject->apply(WallpaperSource::today, target));
        // The rows throw different classes, so the common base is asked for and the text tells
        // them apart.
        const auto* thrown = thrownAs<Platform::Error>(failure);
        QVERIFY(thrown);
        QCOMPARE(thrown->localizedDescription(), message);
        // The column holds the reports up to the failure, and the closing one is added here:
        // "fetching(...)" becomes "fetching(...) -> failed(...)".
        QCOMPARE(describeAll(activities_), reports + QStringLiteral(" -> failed(%1)").arg(shown));
        QCOMPARE(log_->lines, (QStringList{"info: Applying today wallpaper to " + target.title(), "error: Apply failed: " + message}));
        QCOMPARE(server_->requests(kTodayImage).size(), imageRequests);
        QVERIFY(!subject->isApplying());
    }

    void detachedDisplayKeepsTheDownloadAndAsksForNoSize()
    {
        auto subject = coordinator(backend_);
        // The pointer is only tested for null, so the exception may be a temporary.
        QVERIFY(thrownAs<DisplayServiceError>(failureOf(subject->apply(WallpaperSource::today, kDetached))));
        // No resolution can be found for a display that is not attached, so the request goes out
        // without one and the record's 2560x1440 image is the one downloaded.
        QVERIFY(!server_->requests(kToday).value(0).request.query.hasQueryItem("targetResolution"));
        const QString image = origin() + QStringLiteral("/images/1003?size=2560x1440");
        // The change failed, yet its picture stays in the cache, where a later change to the same
        // wallpaper can find it.
        QVERIFY(WallpaperDownloadService::cachedFileURL(1003, image));
    }

    void selectedWallpaperFailure()
    {
        auto subject = coordinator(backend_);
        // An id the catalogue does not have. The source given with it still appears in the
        // reports, unlike in oneChangeAtATime(), where none is given and the report reads nil.
        const std::exception_ptr failure = failureOf(subject->applyDirect(424242, WallpaperSource::random, DisplayTarget::allDisplays()));
        const auto* error = thrownAs<Platform::Error>(failure);
        QVERIFY(error);
        const QString thrown = error->localizedDescription();
        QCOMPARE(describeAll(activities_), QStringLiteral("fetching(random, wallpaperID: 424242) -> failed(The server sent no wallpaper.)"));
        // The log keeps the detailed error while the report holds the general text, and the
        // closing line begins differently from the one apply() writes.
        QCOMPARE(log_->lines, (QStringList{"info: Applying selected wallpaper 424242 to All Displays",
                                           "error: Selected wallpaper failed: " + thrown}));
    }

    // Cancelled while the record or the image is on its way: the reply is
    // dropped, the change ends idle and nothing more is logged.
    void cancellation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reports");
        QTest::newRow("while fetching") << kToday << "fetching(today, wallpaperID: nil) -> idle";
        QTest::newRow("while downloading") << kTodayImage << "fetching(today, wallpaperID: nil) -> downloading(today) -> idle";
    }

    void cancellation()
    {
        QFETCH(QString, path);
        QFETCH(QString, reports);
        // The delay is far longer than the test, so no answer can arrive before the cancellation
        // and only the cancellation can end the change.
        server_->setFault(path, CatalogueFault::delayed(std::chrono::minutes(5)));
        QSignalSpy abandoned(server_.get(), &CatalogueServer::requestAbandoned);
        Platform::CancellationToken cancellation;
        const bool whileDownloading = path == kTodayImage;
        // Cancels at the first report of the phase under test. The lambda refers to locals of this
        // test, which is why it must not be called after the test has ended.
        onActivity_ = [&](const WallpaperApplyActivity& activity) {
            const bool due = whileDownloading ? std::holds_alternative<WallpaperApplyActivity::Downloading>(activity.value())
                                              : std::holds_alternative<WallpaperApplyActivity::Fetching>(activity.value());
            // Once the request is out (on the next turn of the event loop).
            if (due) QTimer::singleShot(0, [cancellation] { cancellation.cancel(); });
        };
        auto subject = coordinator(backend_);

        QVERIFY(thrownAs<Platform::CancelledError>(
            failureOf(subject->apply(WallpaperSource::today, DisplayTarget::allDisplays(), cancellation))));
        // A cancelled change ends with idle and not with failed, so the user is not told of an
        // error.
        QCOMPARE(describeAll(activities_), reports);
        // The starting line stands alone: a cancellation writes no error line.
        QCOMPARE(log_->lines, QStringList{"info: Applying today wallpaper to All Displays"});
        QVERIFY(!subject->isApplying());
        // The server notices the closed connection in its own time, so the check polls. Exactly
        // one abandoned request means that the reply was really dropped and not left to run on
        // unseen.
        QTRY_COMPARE(abandoned.size(), 1);
        QCOMPARE(abandoned.at(0).at(0).toString(), path);
    }
};

ZARN_TEST_MAIN(WallpaperApplyCoordinatorTest)
#include "tst_WallpaperApplyCoordinator.moc"

// The app manager's set-up and remote configuration, with real settings files
// and the local catalogue server; only the network's reachability is switched
// by the test, since the test session's network cannot be.
#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/AppManager.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/AppEnv.h"
#include "Velmora/Logging/Logging.h"
#include "Velmora/PersistStore.h"

#include "CatalogueServer.h"

#include "Platform/Await.h"
#include "Platform/Bundle.h"
#include "Platform/DeviceModel.h"
#include "Platform/UserDefaults.h"
#include "Platform/UtcZone.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SwitchableReachability.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace ZarnKit;
using Platform::LogFlag;
using Reachability = QNetworkInformation::Reachability;
using Velmora::PersistStore;
using ZarnTesting::CatalogueFault;
using ZarnTesting::CatalogueServer;

namespace {

// Faults are set on this path and requests are counted on it, so both refer to the same endpoint
// of the catalogue server.
const QString kConfigPath = ZarnTest::CatalogueFixture::configPath();
// The migration copies from this suite. initTestCase fills it once, and
// aMissingPreviousSuiteIsSkipped deletes its file and has to write the value back, because the
// migration rows expect to find it.
const QString kPreviousSuite = QStringLiteral("group.com.tavelorn.zarn.sharedUserDefaults");
// Stored as userReviewedTime in the previous suite and expected under $zarn_userReviewedTime after
// a migration that copies.
const QDateTime kReviewedTime = QDateTime::fromMSecsSinceEpoch(1767225600000, Platform::utc());

using ZarnTest::SwitchableReachability;

// A manager of its own over a network that starts disconnected.
struct Manager {
    // A borrowed pointer: the unique_ptr built from it in the next member hands ownership to the
    // manager. Don't delete it here, and don't use it once the manager is gone.
    SwitchableReachability* network = new SwitchableReachability;
    // Members are initialised in the order of their declaration, so this one has to stay below
    // network, or it would take over an indeterminate pointer.
    AppManager manager{std::unique_ptr<Platform::ReachabilitySource>(network)};
    // Lets a test write manager->setup() for the app manager and manager.network->change() for the
    // switch beside it.
    AppManager* operator->() { return &manager; }
};

// Expected values go through the same decoder as a fetched body, so a key missing from the object
// gets the decoder's own value on both sides of a comparison.
RemoteConfig decoded(const QJsonObject& object)
{
    return RemoteConfig::fromJSONData(QJsonDocument(object).toJson());
}

// Reads the settings directly and not through a manager, so a test sees what was really kept. An
// absent value and one that is not a byte array both give nullopt; a decoding error is not caught
// here.
std::optional<RemoteConfig> cachedConfig()
{
    const QVariant cached = PersistStore::get(ZarnUserSettingsEntry::remoteConfig);
    if (cached.typeId() != QMetaType::QByteArray) return std::nullopt;
    return RemoteConfig::fromJSONData(cached.toByteArray());
}

}  // namespace

// The data tables below carry these types through QVariant, which handles them by their meta type.
Q_DECLARE_METATYPE(RemoteConfig)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<bool>)

class AppManagerTest : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is constructed before the other members and destroyed after them.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    // Points into fixture_, which owns the server, so it is null until initTestCase has run.
    CatalogueServer* server_ = nullptr;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    // The bundle values as they were before the first test. cleanup puts them back after each
    // test, so this map must not be changed by a test.
    QVariantMap bundleInfo_;

    // Keeps to one flag and the AppManager category. Tests compare the whole list, so one extra
    // line of that flag fails them.
    QStringList appManagerLines(LogFlag flag) const { return log_->messages(flag, QStringLiteral("AppManager")); }

    void setBuild(const QString& build)
    {
        // Works on a copy: the other two keys keep their values, and cleanup still has the true
        // build to restore.
        QVariantMap info = bundleInfo_;
        info.insert(QStringLiteral("CFBundleVersion"), build);
        Platform::Bundle::main().setInfoForTesting(info);
    }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        // The fixture must exist before this address is taken, and it is not replaced later, so
        // the pointer stays good for the whole run.
        server_ = &fixture_->server();
        log_ = ZarnTest::LogCapture::install();
        // These three are the keys that cleanup restores. A test that overrides another key would
        // need it added here.
        for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion", "CFBundleName"})
            bundleInfo_.insert(QString::fromLatin1(key), Platform::Bundle::main().infoValue(QString::fromLatin1(key)));
        // What an earlier version left in its wrongly named suite.
        QVERIFY(Platform::UserDefaults::suite(kPreviousSuite)->set(QStringLiteral("userReviewedTime"), kReviewedTime));
    }

    void init()
    {
        // The tests count requests from zero and expect a fault set by one test to be gone in the
        // next.
        fixture_->reset();
        // Otherwise setup() or cachedConfig() could find the configuration that an earlier test
        // fetched.
        PersistStore::remove(ZarnUserSettingsEntry::remoteConfig);
        // The row with a build that is not a number expects no value here, so the flag stored by
        // the row before it has to go.
        PersistStore::remove(ZarnUserSettingsEntry::previewAvailable);
        // With 5 stored no migration step runs, as the row "5" below shows. That keeps migration
        // lines out of tests such as setupRunsOncePerManager, which compares the complete list of
        // info lines.
        PersistStore::set(QStringLiteral("migrationVersion"), QVariant::fromValue<qint64>(5));
        // Comes last, so that lines logged by the steps above are not counted as the test's own.
        log_->clear();
    }

    // Qt Test calls this after a failed test as well, so a changed build number or extension path
    // does not reach the next one.
    void cleanup()
    {
        Platform::Bundle::main().setInfoForTesting(bundleInfo_);
        Platform::Bundle::main().setBundlePathForTesting(QString());
    }

    void setupRunsOncePerManager()
    {
        Manager manager;
        // Connected before the first setup(), which would otherwise emit the signal unseen.
        QSignalSpy ready(&manager.manager, &AppManager::isReadyChanged);
        manager->setup();
        // The second call has to do nothing: the signal count stays at 1, and the log comparison
        // below would fail if the lines came twice.
        manager->setup();
        QCOMPARE(ready.count(), 1);
        QVERIFY(manager->isReady());
        QVERIFY(manager->pathMonitor().isStarted());

        const std::optional<QString> logFile = Velmora::Logging::currentLogFilePath();
        // Compares order and number as well as text. The values come from the same AppEnv and
        // DeviceModel calls on the machine running the test, so the list holds on any device and
        // in any language.
        QCOMPARE(appManagerLines(LogFlag::info),
                 (QStringList{
                     QStringLiteral("Version: ") + Velmora::AppEnv::fullVersion(),
                     QStringLiteral("Environment: store"),
                     QStringLiteral("Country: ") + Velmora::AppEnv::countryCode(),
                     QStringLiteral("Language: ") + Velmora::AppEnv::languageCode(),
                     QStringLiteral("OS: ") + Velmora::AppEnv::osVersion(),
                     QStringLiteral("Model: ") + Velmora::AppEnv::modelName(),
                     QStringLiteral("Device: ") + Platform::DeviceModel::readableDescription(),
                     QStringLiteral("Log directory: ") + logFile.value_or(QStringLiteral("nil")),
                 }));
        // The first favourites sync was started once.
        QCOMPARE(log_->messages(LogFlag::debug, QStringLiteral("FavoriteSyncActor")).size(), 1);
    }

    void anExtensionStartsNoServices()
    {
        // The path has to be in place before setup() runs, since it is what makes this process
        // look like an extension.
        Platform::Bundle::main().setBundlePathForTesting(QStringLiteral("/opt/zarn/zarn-widget.appex"));
        // Takes away the 5 that init stored, so the migration is due. Finding 5 again further down
        // shows that an extension migrates too.
        PersistStore::remove(QStringLiteral("migrationVersion"));
        RemoteConfig cached = RemoteConfig::standard();
        // A fresh manager starts with reviewBuild -1, so 77 can come only from the cache.
        cached.reviewBuild = 77;
        PersistStore::set(ZarnUserSettingsEntry::remoteConfig, cached.toJSONData());

        Manager manager;
        manager->setup();
        QVERIFY(manager->isReady());
        QVERIFY(!manager->pathMonitor().isStarted());
        // The cache is restored in an extension, although the path monitor and the favourites sync
        // are not started.
        QCOMPARE(manager->remoteConfig.value(), cached);
        QCOMPARE(PersistStore::get(QStringLiteral("migrationVersion")), QVariant(qlonglong(5)));
        const QStringList lines = appManagerLines(LogFlag::info);
        // Joined into one string so that "Version: " is found in whichever line it appears, and so
        // that a failure prints the whole log.
        QVERIFY2(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("Version: ")), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(log_->messages(LogFlag::debug, QStringLiteral("FavoriteSyncActor")).isEmpty());
    }

    // The column version1 says whether the first step runs, and copies whether the second one
    // does, which brings the value over from the previous suite. A stored 1 skips the first and
    // runs the second; a stored 5 skips both.
    void migrationRunsByTheStoredVersion_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("version1");
        QTest::addColumn<bool>("copies");

        QTest::newRow("absent") << QVariant() << true << true;
        QTest::newRow("1") << QVariant(qlonglong(1)) << false << true;
        QTest::newRow("5") << QVariant(qlonglong(5)) << false << false;
        // Text that is not a number counts as no version at all, so every step runs, as in the row
        // "absent".
        QTest::newRow("not an integer") << QVariant(QStringLiteral("abc")) << true << true;
    }

    void migrationRunsByTheStoredVersion()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, version1);
        QFETCH(bool, copies);
        // Replaces the 5 that init stored.
        PersistStore::set(QStringLiteral("migrationVersion"), stored);
        // A value copied by an earlier row would otherwise remain, and the row "5" would find one
        // where it expects none.
        PersistStore::remove(QStringLiteral("$zarn_userReviewedTime"));

        Manager manager;
        manager->setup();

        const QVariant version = PersistStore::get(QStringLiteral("migrationVersion"));
        // toLongLong() alone would also accept the string "5", so the type is checked first. In
        // the last row this shows that "abc" was replaced by a 64-bit integer.
        QCOMPARE(version.typeId(), int(QMetaType::LongLong));
        QCOMPARE(version.toLongLong(), AppManager::kMigrationVersion);
        // An invalid QVariant stands for a key that is absent, which is what the row "5" expects.
        QCOMPARE(PersistStore::get(QStringLiteral("$zarn_userReviewedTime")), copies ? QVariant(kReviewedTime) : QVariant());
        const QStringList lines = appManagerLines(LogFlag::info);
        QCOMPARE(lines.contains(QStringLiteral("Migrating to version 1: Standard userdefaults -> Shared container")), version1);
        QCOMPARE(lines.contains(QStringLiteral("Migrating to version 2: Wrong shared container with different name")), copies);
        // The previous suite's file exists here, so the "not found" warning of the next test must
        // not appear.
        QVERIFY(appManagerLines(LogFlag::warning).isEmpty());
    }

    void aMissingPreviousSuiteIsSkipped()
    {
        auto* previous = Platform::UserDefaults::suite(kPreviousSuite);
        // QFile::remove returns false for a file that does not exist, so the suite has to be
        // written to disk before it is deleted.
        QVERIFY(previous->flush());
        QVERIFY(QFile::remove(previous->filePath()));
        PersistStore::remove(QStringLiteral("migrationVersion"));
        PersistStore::remove(QStringLiteral("$zarn_userReviewedTime"));

        Manager manager;
        manager->setup();
        // The missing suite is reported once as a warning and setup() goes on.
        QCOMPARE(appManagerLines(LogFlag::warning), QStringList{QStringLiteral("Previous shared container not found. Skip migration.")});
        QVERIFY(!PersistStore::get(QStringLiteral("$zarn_userReviewedTime")).isValid());
        // Looking for the suite must not create it, or the next start would take an empty file for
        // a real previous container.
        QVERIFY(!QFile::exists(previous->filePath()));
        QVERIFY(previous->set(QStringLiteral("userReviewedTime"), kReviewedTime));  // back for the other tests
    }

    // An empty line column means that nothing may be logged. Otherwise the column holds the
    // beginning of the one expected line, since a decoder's own message may follow it.
    void theCacheIsRestored_data()
    {
        RemoteConfig valid = RemoteConfig::standard();
        // Both changed fields differ from the standard configuration, so a restored cache cannot
        // be mistaken for the default.
        valid.reviewBuild = 300;
        valid.onboardingConfigID = QStringLiteral("cached");
        QTest::addColumn<QVariant>("cached");
        QTest::addColumn<RemoteConfig>("expected");
        QTest::addColumn<QString>("line");

        QTest::newRow("absent") << QVariant() << RemoteConfig::standard() << QString();
        QTest::newRow("valid") << QVariant(valid.toJSONData()) << valid << QStringLiteral("Using cached config: ") + valid.describe();
        // JSON cut off after a key: it cannot be parsed, and the manager falls back to the
        // standard configuration.
        QTest::newRow("corrupt") << QVariant(QByteArray("{\"reviewBuild\": ")) << RemoteConfig::standard()
                                 << QStringLiteral("Failed to restore cached config data: ");
        // Well-formed JSON whose reviewBuild is a string. The decoder does not convert "300" to
        // 300 but rejects the whole configuration.
        QTest::newRow("wrong type") << QVariant(QByteArray("{\"reviewBuild\": \"300\"}")) << RemoteConfig::standard()
                                    << QStringLiteral("Failed to restore cached config data: ");
        // A stored string is not a byte array, so it is passed over like an absent value, without
        // an error line.
        QTest::newRow("not bytes") << QVariant(QStringLiteral("{}")) << RemoteConfig::standard() << QString();
        RemoteConfig huge = valid;
        // 2 * 1024 * 1024 gives 2097152 characters, so the encoded form is well over the limit of
        // 1048576 bytes. The expected line names the size of the encoded form, not of this string.
        huge.todayShortcuts = QString(2 * 1024 * 1024, 'x');
        QTest::newRow("far too large") << QVariant(huge.toJSONData()) << RemoteConfig::standard()
                                       << QStringLiteral("Failed to restore cached config data: %1 bytes, more than 1048576")
                                              .arg(huge.toJSONData().size());
    }

    void theCacheIsRestored()
    {
        QFETCH(QVariant, cached);
        QFETCH(RemoteConfig, expected);
        QFETCH(QString, line);
        PersistStore::set(ZarnUserSettingsEntry::remoteConfig, cached);

        Manager manager;
        // Even with a cache in the settings the manager starts from its default; constructing it
        // does not read the cache.
        QCOMPARE(manager->remoteConfig.value().reviewBuild, std::optional<qint64>(-1));
        // Called directly and not through setup(), so that the log holds the lines of the restore
        // alone.
        manager->restoreRemoteConfigCache();
        QCOMPARE(manager->remoteConfig.value(), expected);
        // Info and error lines are taken together: a successful restore logs under one flag and a
        // failed one under the other, and either way there may be one line at most.
        const QStringList lines = appManagerLines(LogFlag::info) + appManagerLines(LogFlag::error);
        if (line.isEmpty()) {
            QVERIFY(lines.isEmpty());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.front().startsWith(line), qPrintable(lines.front()));
        }
    }

    // However large a configuration arrives, the log holds a bounded
    // description of it and the settings do not keep it.
    void anOversizedConfigIsNeitherLoggedWholeNorKept()
    {
        QJsonObject config = server_->catalogue().config();
        // 1536 * 1024 gives 1572864 characters, more than the 1048576 bytes that the cache
        // accepts, in a body that is otherwise a valid configuration.
        config.insert(QStringLiteral("todayShortcuts"), QString(1536 * 1024, 'x'));
        server_->setFault(kConfigPath, CatalogueFault::withBody(QJsonDocument(config).toJson(QJsonDocument::Compact)));

        Manager manager;
        Platform::waitFor(manager->refreshConfig());
        // Holds whether the session refused the body or the manager fetched it and then declined
        // to store it.
        QCOMPARE(cachedConfig(), std::nullopt);
        // Checks the records of every category, since other layers could log the body too. The
        // failure message is cut to 200 characters for the same reason.
        for (const Platform::LogRecord& record : log_->records())
            QVERIFY2(record.message.size() <= 2048, qPrintable(record.message.left(200)));
        const QStringList errors = appManagerLines(LogFlag::error);
        if (manager->hasFetchedConfig()) {  // the session may refuse so large a body itself
            QVERIFY(appManagerLines(LogFlag::info).constFirst().startsWith(QStringLiteral("Remote config fetched: ")));
            QVERIFY(appManagerLines(LogFlag::info).constFirst().endsWith(QStringLiteral("...<truncated>")));
            // Failing to cache is an error line of its own and does not undo the fetch:
            // hasFetchedConfig() is true in this branch.
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.front().startsWith(QStringLiteral("Failed to cache config data: ")), qPrintable(errors.front()));
        }
    }

    void concurrentRefreshesShareOneFetch()
    {
        Manager manager;
        QCoro::Task<std::optional<RemoteConfig>> first = manager->refreshConfig();
        // A QCoro task starts running when it is called, so the first fetch is already under way
        // here and this call has to join it.
        QCoro::Task<std::optional<RemoteConfig>> second = manager->refreshConfig();
        const std::optional<RemoteConfig> a = Platform::waitFor(std::move(first));
        const std::optional<RemoteConfig> b = Platform::waitFor(std::move(second));

        // One request for two callers. Both still get the full answer, as the comparisons of a and
        // b show.
        QCOMPARE(server_->requests(kConfigPath).size(), 1);
        const RemoteConfig served = decoded(server_->catalogue().config());
        QCOMPARE(a, std::optional<RemoteConfig>(served));
        QCOMPARE(b, a);
        QVERIFY(manager->hasFetchedConfig());
        QCOMPARE(manager->remoteConfig.value(), served);
        QCOMPARE(cachedConfig(), std::optional<RemoteConfig>(served));
        // Two lines and not four: logging belongs to the shared fetch and not to each caller.
        QCOMPARE(appManagerLines(LogFlag::info),
                 (QStringList{QStringLiteral("Remote config fetched: ") + served.describe(),
                              QStringLiteral("Fetch config successfully")}));

        // The fetch is over: the next refresh asks again.
        Platform::waitFor(manager->refreshConfig());
        QCOMPARE(server_->requests(kConfigPath).size(), 2);
    }

    void theNetworkRefetchesUntilOneFetchSucceeds()
    {
        Manager manager;
        manager->setup();
        // Attached after setup() and still sees the first path, because that one is delivered
        // later through the event loop.
        QSignalSpy paths(&manager->pathMonitor(), &Platform::NetworkPathMonitor::pathUpdated);
        QTRY_COMPARE(paths.count(), 1);  // the disconnected path at start asks nothing
        QCOMPARE(server_->requests(kConfigPath).size(), 0);

        // Fails the first request and lets the second through, so the test needs no further change
        // on the server.
        server_->setFault(kConfigPath, CatalogueFault{.status = 404, .times = 1});
        manager.network->change(Reachability::Online);
        // The line marks the end of the failed fetch. Checking before it would prove nothing about
        // what a failure leaves behind.
        QTRY_COMPARE(log_->count(LogFlag::error, QStringLiteral("Fetch config failed: ")), 1);
        QVERIFY(!manager->hasFetchedConfig());
        // A failed fetch changes neither the published configuration nor the cache.
        QCOMPARE(manager->remoteConfig.value(), RemoteConfig::standard());
        QVERIFY(!cachedConfig());

        // The network has to go away and come back for the manager to try again; the failure alone
        // does not start another fetch.
        manager.network->change(Reachability::Disconnected);
        manager.network->change(Reachability::Online);
        QTRY_VERIFY(manager->hasFetchedConfig());
        // The failed request and the successful one.
        QCOMPARE(server_->requests(kConfigPath).size(), 2);
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Network available, fetching config")), 2);

        // After a success a returning network fetches nothing.
        manager.network->change(Reachability::Disconnected);
        manager.network->change(Reachability::Online);
        // One path at the start, one for the first return, then two for each of the two later
        // pairs of changes: 1 + 1 + 2 + 2 = 6. Waiting for all six makes the two checks below
        // meaningful.
        QTRY_COMPARE(paths.count(), 6);
        QCoreApplication::processEvents();  // the queued reaction to the last path
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Network available, fetching config")), 2);
        QCOMPARE(server_->requests(kConfigPath).size(), 2);
    }

    void onboardingConfigWaitsOnlyUntilItsTimeout_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::newRow("in time") << false;
        QTest::newRow("slower than the timeout") << true;
    }

    void onboardingConfigWaitsOnlyUntilItsTimeout()
    {
        QFETCH(bool, slow);
        // With a single key served, the other fields take the decoder's values, which is why
        // comparisons use decoded(served).
        const QJsonObject served{{QStringLiteral("onboardingConfigID"), QStringLiteral("fresh")}};
        server_->setUserConfig(served);
        // The answer comes after 1500 ms while the slow row waits 20 ms, so the timeout is certain
        // to pass first.
        if (slow) server_->setFault(kConfigPath, CatalogueFault{.delay = std::chrono::milliseconds(1500), .times = 1});

        Manager manager;
        // Counts publications from before the call, so that the slow row can tell a late one from
        // an early one.
        QSignalSpy published(manager->remoteConfig.notifier(), &Platform::CurrentValueNotifier::changed);
        // The long limit of 30000 ms keeps the quick row from timing out on a busy machine.
        const std::chrono::milliseconds timeout = slow ? std::chrono::milliseconds(20) : std::chrono::milliseconds(30000);
        const RemoteConfig answer = Platform::waitFor(manager->onboardingConfig(timeout));

        if (slow) {
            // When time runs out the caller gets the configuration held at that moment, here the
            // standard one, and nothing has been published yet.
            QCOMPARE(answer, RemoteConfig::standard());
            QCOMPARE(published.count(), 0);
            // The late fetch still publishes and caches.
            QTRY_COMPARE_WITH_TIMEOUT(published.count(), 1, 20000);
        }
        // Both rows end in the same state; the timeout decides what the caller receives, not what
        // the manager keeps.
        QCOMPARE(manager->remoteConfig.value(), decoded(served));
        if (!slow) QCOMPARE(answer, decoded(served));
        QCOMPARE(cachedConfig(), std::optional<RemoteConfig>(decoded(served)));
        // A single request even in the slow row: the timeout neither gives up the fetch nor starts
        // a second one.
        QCOMPARE(server_->requests(kConfigPath).size(), 1);
    }

    // The preview is held back only while the running build is the one under review: 212 against
    // 212 stores false, 212 against 211 or against no review build stores true.
    void thePreviewFlagFollowsTheBuildUnderReview_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<std::optional<qint64>>("reviewBuild");
        QTest::addColumn<std::optional<bool>>("previewAvailable");

        QTest::newRow("212 under review") << QStringLiteral("212") << std::optional<qint64>(212) << std::optional<bool>(false);
        QTest::newRow("nothing under review") << QStringLiteral("212") << std::optional<qint64>() << std::optional<bool>(true);
        QTest::newRow("another build under review") << QStringLiteral("212") << std::optional<qint64>(211) << std::optional<bool>(true);
        // The build cannot be compared with 212, so no flag is stored, neither true nor false.
        QTest::newRow("build not a number") << QStringLiteral("abc") << std::optional<qint64>(212) << std::optional<bool>();
    }

    void thePreviewFlagFollowsTheBuildUnderReview()
    {
        QFETCH(QString, build);
        QFETCH(std::optional<qint64>, reviewBuild);
        QFETCH(std::optional<bool>, previewAvailable);
        setBuild(build);
        QJsonObject served;
        // An empty optional leaves the key out altogether instead of sending a null.
        if (reviewBuild) served.insert(QStringLiteral("reviewBuild"), *reviewBuild);
        server_->setUserConfig(served);

        Manager manager;
        // The returned optional has a value only if the fetch succeeded, so a failed request
        // cannot pass for a flag that was not stored.
        QVERIFY(Platform::waitFor(manager->refreshConfig()));
        const QVariant stored = PersistStore::get(ZarnUserSettingsEntry::previewAvailable);
        QCOMPARE(stored, previewAvailable ? QVariant(*previewAvailable) : QVariant());
    }

    void theLanguageIsTheBestLocalization_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QStringList>("localizations");
        QTest::addColumn<QString>("expected");

        const QStringList shipped{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("zh-Hans")};
        // German is preferred but not shipped, so the one available localization is the answer.
        QTest::newRow("English only") << QStringList{QStringLiteral("fr-FR"), QStringLiteral("de")} << QStringList{QStringLiteral("en")} << QStringLiteral("en");
        // de-AT has no exact match and falls back to its language, de.
        QTest::newRow("region cut") << QStringList{QStringLiteral("de-AT")} << shipped << QStringLiteral("de");
        // The underscores are read like hyphens and only the region is dropped: zh_Hans_CN becomes
        // zh-Hans.
        QTest::newRow("script kept") << QStringList{QStringLiteral("zh_Hans_CN")} << shipped << QStringLiteral("zh-Hans");
        // The user's order decides, not the shipped order: fr has no match, de-DE gives de, and en
        // is not reached although it comes first in the shipped list.
        QTest::newRow("first match wins") << QStringList{QStringLiteral("fr"), QStringLiteral("de-DE"), QStringLiteral("en")} << shipped << QStringLiteral("de");
        // The C locale matches no localization, so English is the fallback.
        QTest::newRow("nothing matches") << QStringList{QStringLiteral("C")} << shipped << QStringLiteral("en");
    }

    void theLanguageIsTheBestLocalization()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QStringList, localizations);
        QFETCH(QString, expected);
        QCOMPARE(AppManager::preferredLocalization(preferred, localizations), expected);
    }

    void chineseLanguagesAreCN()
    {
        // Both zh and cn count, with or without a script and in either case.
        QVERIFY(AppManager::isCN(QStringLiteral("zh-Hans")));
        QVERIFY(AppManager::isCN(QStringLiteral("ZH")));
        QVERIFY(AppManager::isCN(QStringLiteral("cn")));
        QVERIFY(!AppManager::isCN(QStringLiteral("en")));
        // This build ships English only.
        QCOMPARE(AppManager::languageCode(), QStringLiteral("en"));
        // Without an argument the answer follows the app's own language, which is en here.
        QVERIFY(!AppManager::isCN());
    }
};

// The moc file is included after the main macro because a class with Q_OBJECT that is defined in a
// .cpp file needs its generated code in the same translation unit.
ZARN_TEST_GUILESS_MAIN(AppManagerTest)
#include "tst_AppManager.moc"

/*
 * Brings the application's services up in two stages and keeps the remote configuration current.
 * The first stage migrates stored settings and then restores the cached configuration; the second
 * hooks up the network monitor, whose satisfied paths trigger a fetch until one has succeeded. All
 * fetches go through one shared task: it publishes the result in remoteConfig, then writes it to
 * the settings, where the next launch finds it. Velmora's application set-up has to come first,
 * because the migration reads its configuration.
 */
#include "AppManager.h"

#include "API/ZarnNextAPI.h"
#include "Analytics/ZarnAnalytics.h"
#include "CloudStatusManager.h"
#include "Logging.h"
#include "Mac/MacLanguagePreference.h"
#include "ReviewManager.h"
#include "SettingsEntries.h"
#include "Storage/Sync/FavoriteSyncActor.h"

#include "Velmora/App.h"
#include "Velmora/AppEnv.h"
#include "Velmora/PersistStore.h"

#include "Platform/DeviceModel.h"
#include "Platform/Fatal.h"
#include "Platform/NumberText.h"
#include "Platform/UserDefaults.h"

#include <QPointer>
#include <QTimer>

#include <limits>
#include <utility>

namespace ZarnKit {

namespace {

using Velmora::AppEnv;
using Velmora::PersistStore;

// A configuration is a few kilobytes; one far larger is neither kept in the
// settings nor read back from them.
constexpr qsizetype kLargestCachedConfig = 1024 * 1024;

// Log text for both the read and the write limit; a size of 2097152 gives "2097152 bytes, more
// than 1048576".
QString oversizedConfigText(qsizetype size)
{
    return QStringLiteral("%1 bytes, more than %2").arg(size).arg(kLargestCachedConfig);
}

// The settings version of installations that predate this key is absent.
const QString kMigrationVersionKey = QStringLiteral("migrationVersion");

// Accepts only integer variants. Text, doubles, booleans and an absent value give nullopt, which
// migrate() treats like an installation without a version.
std::optional<qint64> storedInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // A value above the signed maximum has no qint64 form, so it counts as no version instead
        // of wrapping to a negative one.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// Takes the fetch and the completion by value so that both live in the coroutine's frame while it
// waits; fetchConfig() has returned by then. A failed fetch still calls the completion, with
// nullopt.
QCoro::Task<> deliverConfig(QCoro::Task<std::optional<RemoteConfig>> fetch,
                            std::function<void(std::optional<RemoteConfig>)> completion)
{
    std::optional<RemoteConfig> config = co_await std::move(fetch);
    if (completion) completion(std::move(config));
}

}  // namespace

AppManager& AppManager::shared()
{
    // Allocated and not deleted, so no destructor runs during static teardown at exit.
    static AppManager* manager = new AppManager();
    return *manager;
}

AppManager::AppManager(std::unique_ptr<Platform::ReachabilitySource> reachability, QObject* parent)
    : QObject(parent),
      pathMonitor_(reachability ? std::make_unique<Platform::NetworkPathMonitor>(std::move(reachability))
                                : std::make_unique<Platform::NetworkPathMonitor>())
{
}

AppManager::~AppManager() = default;

void AppManager::setup()
{
    setupBeforeInterface();
    startServices();
}

void AppManager::setupBeforeInterface()
{
    // The flag is set only at the end, after the cache is restored, so isReadyChanged tells
    // listeners that remoteConfig already holds the cached value if there was a usable one.
    if (isReady_) return;
    // Comes before the restore, which reads the prefixed settings that the migration may have just
    // filled in.
    migrate();
    if (!AppEnv::isExtension()) ReviewManager::shared().setup();
    ZarnAnalytics::setup();
    restoreRemoteConfigCache();
    isReady_ = true;
    emit isReadyChanged();
}

void AppManager::startServices()
{
    // An extension gets no services, so there setup() amounts to its first half. The flag also
    // keeps a second call from connecting pathUpdated twice, which would double the handling of
    // each path change.
    if (servicesStarted_ || AppEnv::isExtension()) return;
    servicesStarted_ = true;
    // Not awaited: the first sync runs on its own.
    [[maybe_unused]] QCoro::Task<> sync = FavoriteSyncActor::shared().performSync();
    // A failed sync is tried again as soon as the network is back.
    FavoriteSyncActor::shared().observeNetworkPath(*pathMonitor_);
    (void)CloudStatusManager::shared();
    // Connected before start() so that the first reported path is not missed. The queued
    // connection runs the handler from the event loop, not inside the monitor's emission, and ends
    // with this manager.
    connect(
        pathMonitor_.get(), &Platform::NetworkPathMonitor::pathUpdated, this,
        [this](const Platform::NetworkPath& path) {
            if (path.isSatisfied()) networkDidBecomeAvailable();
        },
        Qt::QueuedConnection);
    pathMonitor_->start();
    logEnvironment();
}

void AppManager::logEnvironment()
{
    const std::optional<QString> logFile = Velmora::Logging::currentLogFilePath();
    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("Version: "), AppEnv::fullVersion()},
        {QStringLiteral("Environment: store"), QString()},
        {QStringLiteral("Country: "), AppEnv::countryCode()},
        {QStringLiteral("Language: "), AppEnv::languageCode()},
        {QStringLiteral("OS: "), AppEnv::osVersion()},
        {QStringLiteral("Model: "), AppEnv::modelName()},
        {QStringLiteral("Device: "), Platform::DeviceModel::readableDescription()},
        {QStringLiteral("Log directory: "), logFile.value_or(QStringLiteral("nil"))},
    };
    for (const auto& [label, value] : lines) clog(LogLevel::info, label + value);
}

void AppManager::migrate()
{
    // An absent, zero or negative version runs both steps, a stored 1 runs only the second, and a
    // stored 3 runs none; each case ends with 5 recorded.
    const std::optional<qint64> version = storedInteger(PersistStore::get(kMigrationVersionKey));
    if (version && *version > 0) {
        if (*version == 1) performMigrateVersion2();
    } else {
        performMigrateVersion1();
        performMigrateVersion2();
    }
    // Written last: if the program stops during a step, the old version stays and the steps run
    // again at the next launch. They must therefore stay repeatable.
    PersistStore::set(kMigrationVersionKey, QVariant::fromValue<qint64>(kMigrationVersion));
}

void AppManager::performMigrateVersion1()
{
    // The settings already live in the shared suite; only the step is recorded.
    clog(LogLevel::info, QStringLiteral("Migrating to version 1: Standard userdefaults -> Shared container"));
}

void AppManager::performMigrateVersion2()
{
    clog(LogLevel::info, QStringLiteral("Migrating to version 2: Wrong shared container with different name"));
    const auto config = Velmora::App::shared().config();
    if (!config) Platform::fatal(QStringLiteral("The settings were migrated before the application set-up"));

    // With the group identifier of BaseAppConfig this looks for
    // "group.com.tavelorn.zarn.sharedUserDefaults".
    Platform::UserDefaults* previous =
        Platform::UserDefaults::existingSuite(config->appGroupIdentifier() + QStringLiteral(".sharedUserDefaults"));
    if (!previous) {
        clog(LogLevel::warn, QStringLiteral("Previous shared container not found. Skip migration."));
        return;
    }
    const QString prefix = Velmora::PersistStoreEntryTraits<ZarnUserSettingsEntry>::prefix();
    const QVariantMap values = previous->dictionaryRepresentation();
    // The old suite used bare keys, so the prefix is added here: "theme" is stored as
    // "$zarn_theme", where the settings entries look for it.
    for (auto it = values.cbegin(); it != values.cend(); ++it) PersistStore::set(prefix + it.key(), it.value());
}

// Remote configuration.

Platform::SharedTask<std::optional<RemoteConfig>> AppManager::configFetch()
{
    if (configTask_.isValid()) return configTask_;
    // The coroutine starts inside this call and can reach its end before returning, having already
    // cleared configTask_. Storing it then would hand its old result to later callers and block
    // new fetches, hence the check below.
    Platform::SharedTask<std::optional<RemoteConfig>> fetch(runConfigFetch(this));
    // A fetch that ended at once has nothing left to share.
    if (!fetch.isFinished()) configTask_ = fetch;
    return fetch;
}

QCoro::Task<std::optional<RemoteConfig>> AppManager::refreshConfig()
{
    // The local copy keeps the shared task alive across the wait, even after runConfigFetch() has
    // cleared configTask_.
    const auto fetch = configFetch();
    co_return co_await fetch.result();
}

// Static, with a guarded pointer, because the manager can be destroyed while the request is under
// way; the result then still reaches the waiting callers but is neither published nor cached.
QCoro::Task<std::optional<RemoteConfig>> AppManager::runConfigFetch(QPointer<AppManager> manager)
{
    std::optional<RemoteConfig> config;
    try {
        config = co_await ZarnNextAPI::fetchConfig();
    } catch (...) {
        // The exception ends here, so a failure reaches callers as nullopt and leaves remoteConfig
        // as it was.
        clog(LogLevel::error, QStringLiteral("Fetch config failed: ") +
                                  logExcerpt(Platform::describeCurrentException(std::current_exception())));
    }
    if (!manager) co_return config;
    if (config) {
        // Published before onRemoteConfigFetched(), which reads the value back from remoteConfig.
        manager->remoteConfig.set(*config);
        manager->hasFetchedConfig_ = true;
        manager->onRemoteConfigFetched();
        clog(LogLevel::info, QStringLiteral("Fetch config successfully"));
    }
    // Cleared after success and failure alike, so the next request starts a new fetch instead of
    // joining this finished one.
    manager->configTask_ = {};
    co_return config;
}

void AppManager::fetchConfig(std::function<void(std::optional<RemoteConfig>)> completion)
{
    [[maybe_unused]] QCoro::Task<> delivery = deliverConfig(refreshConfig(), std::move(completion));
}

QCoro::Task<RemoteConfig> AppManager::onboardingConfig(std::chrono::milliseconds timeout)
{
    const QPointer<AppManager> self(this);
    // Joins (or starts) the shared fetch; only the wait for it ends at the
    // time-out, the fetch goes on and publishes when it ends.
    const auto fetch = configFetch();
    Platform::CancellationToken timedOut;
    QTimer timer;
    timer.setSingleShot(true);
    // The timer cancels only the token given to this one wait, which then throws CancelledError;
    // other callers of the same fetch keep waiting. With a time-out of 2 s and a fetch of 5 s, the
    // caller gets the current value at 2 s and remoteConfig changes at 5 s.
    connect(&timer, &QTimer::timeout, timedOut.state(), &Platform::CancellationState::cancel);
    timer.start(timeout);
    std::optional<RemoteConfig> fetched;
    try {
        fetched = co_await fetch.result(timedOut);
    } catch (const Platform::CancelledError&) {
    }
    if (fetched) co_return *fetched;
    // Reached after a time-out and also after a fetch that failed in time. The manager may be gone
    // after the wait, and then the built-in configuration stands in.
    co_return self ? self->remoteConfig.value() : RemoteConfig::standard();
}

void AppManager::restoreRemoteConfigCache()
{
    const QVariant cached = PersistStore::get(ZarnUserSettingsEntry::remoteConfig);
    // With nothing cached the variant has another type, and remoteConfig keeps its present value.
    if (cached.typeId() != QMetaType::QByteArray) return;
    if (cached.toByteArray().size() > kLargestCachedConfig) {
        clog(LogLevel::error,
             QStringLiteral("Failed to restore cached config data: ") + oversizedConfigText(cached.toByteArray().size()));
        return;
    }
    try {
        const RemoteConfig config = RemoteConfig::fromJSONData(cached.toByteArray());
        clog(LogLevel::info, QStringLiteral("Using cached config: ") + logExcerpt(config.describe()));
        // Set only once parsing has succeeded, so unreadable data leaves the configuration in
        // force untouched.
        remoteConfig.set(config);
    } catch (const std::exception& error) {
        clog(LogLevel::error,
             QStringLiteral("Failed to restore cached config data: ") + logExcerpt(Platform::describeException(error)));
    }
}

void AppManager::onRemoteConfigFetched()
{
    const RemoteConfig& config = remoteConfig.value();
    clog(LogLevel::info, QStringLiteral("Remote config fetched: ") + logExcerpt(config.describe()));
    try {
        const QByteArray data = config.toJSONData();
        // Exactly 1048576 bytes still pass, as on reading, so whatever is written here can be
        // restored.
        if (data.size() > kLargestCachedConfig) {
            clog(LogLevel::error, QStringLiteral("Failed to cache config data: ") + oversizedConfigText(data.size()));
        } else {
            PersistStore::set(ZarnUserSettingsEntry::remoteConfig, data);
        }
    } catch (const std::exception& error) {
        clog(LogLevel::error, QStringLiteral("Failed to cache config data: ") + Platform::describeException(error));
    }

    // Previews stay hidden only while the running build is the one under review.
    const std::optional<long long> build = Platform::decimalInteger(AppEnv::build());
    // A build that is not a decimal number cannot be compared, so the stored flag stays as it is.
    if (!build) return;
    // With reviewBuild 120, build 120 stores false and build 121 stores true; without a
    // reviewBuild the result is true.
    const bool previewAvailable = !config.reviewBuild || *config.reviewBuild != *build;
    PersistStore::set(ZarnUserSettingsEntry::previewAvailable, previewAvailable);
}

void AppManager::networkDidBecomeAvailable()
{
    // Paths can change often; after one success they cause no more requests, while after a failure
    // the next satisfied path tries again.
    if (hasFetchedConfig_) return;
    clog(LogLevel::info, QStringLiteral("Network available, fetching config"));
    fetchConfig();
}

// Language.

QString AppManager::languageCode()
{
    // Fixed for the launch, like the interface language itself.
    static const QString code = MacLanguagePreference::shared().interfaceLanguage();
    return code;
}

bool AppManager::isCN() { return isCN(languageCode()); }

bool AppManager::isCN(const QString& languageCode)
{
    // Compares only the start, ignoring case: "zh-Hant" and "ZH" match, "en-CN" does not.
    const QString lowered = languageCode.toLower();
    return lowered.startsWith(QStringLiteral("zh")) || lowered.startsWith(QStringLiteral("cn"));
}

QString AppManager::preferredLocalization(const QStringList& preferred, const QStringList& localizations)
{
    return MacLanguagePreference::bestLocalization(preferred, localizations);
}

QStringList AppManager::localizations() { return MacLanguagePreference::shippedLocalizations(); }

}  // namespace ZarnKit

#include "moc_AppManager.cpp"

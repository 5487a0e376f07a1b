#pragma once

#include "API/RemoteConfig.h"

#include "Platform/CurrentValue.h"
#include "Platform/NetworkPathMonitor.h"
#include "Platform/SharedTask.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {

// The core of the services: the one-time set-up after the application set-up
// (settings migration, the first favourites sync, review prompt, cloud status,
// network monitor, environment lines, analytics, cached configuration), and
// the remote configuration the catalogue server publishes. Main thread only.
class AppManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)

public:
    // The settings version the migration writes under "migrationVersion" (the
    // bare name, without the "$zarn_" prefix of the settings entries). Its
    // version-2 step copies an earlier version's suite
    // "<group>.sharedUserDefaults" under "$zarn_" only when that file exists
    // (UserDefaults::existingSuite, which never creates one).
    static constexpr qint64 kMigrationVersion = 5;

    // Made on first use, on the main thread, and kept for the process.
    static AppManager& shared();

    // A manager of its own (tests). `reachability` feeds the network monitor;
    // null uses the platform's.
    explicit AppManager(std::unique_ptr<Platform::ReachabilitySource> reachability = nullptr,
                        QObject* parent = nullptr);
    ~AppManager() override;

    // Runs once per manager; later calls do nothing. Never throws.
    void setup();
    // The same in two steps, for the program: what the interface needs and what
    // can stop the program (the migration, the review prompt, analytics, the
    // cached remote configuration) before the interface shows; the services
    // (the first favourites sync, the cloud status, the network monitor and the
    // remote configuration fetch it starts, the environment lines) after it.
    void setupBeforeInterface();
    void startServices();
    bool isReady() const { return isReady_; }

    // The configuration in force: the built-in one, then the cached one, then
    // each fetched one. Read by every catalogue request.
    Platform::CurrentValue<RemoteConfig> remoteConfig{RemoteConfig::standard()};
    // A fetch has succeeded in this process.
    bool hasFetchedConfig() const { return hasFetchedConfig_; }

    // Fetches, publishes and caches the configuration; nothing on failure.
    // Callers while a fetch runs share it and get the same result.
    QCoro::Task<std::optional<RemoteConfig>> refreshConfig();
    // refreshConfig() in the background; `completion` gets its result.
    void fetchConfig(std::function<void(std::optional<RemoteConfig>)> completion = {});
    // A fresh configuration when one arrives within `timeout`, otherwise the
    // current one. A fetch that ends later still publishes and caches.
    QCoro::Task<RemoteConfig> onboardingConfig(std::chrono::milliseconds timeout);

    // The language the interface runs in, which the server sees as `lang`:
    // MacLanguagePreference::interfaceLanguage(), fixed for the launch. "en"
    // in an English-only build.
    static QString languageCode();
    static bool isCN();

    // The rules behind the two above. The matching and the list of
    // localizations are MacLanguagePreference's (bestLocalization,
    // shippedLocalizations).
    static QString preferredLocalization(const QStringList& preferred, const QStringList& localizations);
    static bool isCN(const QString& languageCode);
    // English, the source language, and every translation the program ships.
    static QStringList localizations();

    void restoreRemoteConfigCache();
    void onRemoteConfigFetched();
    // A satisfied network path: fetches while no fetch has succeeded yet.
    void networkDidBecomeAvailable();

    Platform::NetworkPathMonitor& pathMonitor() { return *pathMonitor_; }

signals:
    void isReadyChanged();

private:
    void migrate();
    void performMigrateVersion1();
    void performMigrateVersion2();
    void logEnvironment();
    // The running fetch, or a new one.
    Platform::SharedTask<std::optional<RemoteConfig>> configFetch();
    static QCoro::Task<std::optional<RemoteConfig>> runConfigFetch(QPointer<AppManager> manager);

    bool isReady_ = false;
    bool servicesStarted_ = false;
    bool hasFetchedConfig_ = false;
    Platform::SharedTask<std::optional<RemoteConfig>> configTask_;
    std::unique_ptr<Platform::NetworkPathMonitor> pathMonitor_;
};

}  // namespace ZarnKit

#pragma once

#include "FavoriteSyncState.h"
#include "LegacyFavoriteMigration.h"

#include "ZarnKit/Favorites/ZarnFavorite.h"

#include "Platform/Cancellation.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Timestamp.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace Platform {
class NetworkPathMonitor;
}

namespace ZarnKit {

class AuthManager;
class FavoriteDataActor;

// Decides when the user's favourites are synchronised with the server and
// runs each synchronisation: the one-time legacy recovery, then for a
// signed-in user a pull of the server's changes since the server anchor, the
// merge, and a push of the local changes since the last push (every row until
// one complete push is recorded). Runs never overlap: a run asked for during
// another is debounced after it ends. A failed run is tried again after a
// wait that doubles with each failure in a row, up to kMaximumRetryDelay, and
// at once when the network path becomes satisfied; a run that succeeds ends
// the series. A run abandoned (the account changed before its pass, this
// object going away, the program quitting) is no failure and is not tried
// again; after the quit no run starts.
//
// Main thread. Like an actor its coroutines interleave only at a co_await, so
// state is checked again after each suspension.
class FavoriteSyncActor : public QObject {
    Q_OBJECT
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, Platform::CancellationToken)>;

    // The most favourites one push request carries (some 110 bytes each, far
    // below the server's body limit of 8 MiB).
    static constexpr qsizetype kFavoritesPerPush = 1000;
    // Favourites pulled and pushed in one run from which on the run gives its
    // memory back to the system when it ends.
    static constexpr qsizetype kLargePass = 10'000;
    // The longest wait before a failed run is tried again.
    static constexpr std::chrono::milliseconds kMaximumRetryDelay = std::chrono::minutes(30);

    struct Options {
        // Between the last request and the run.
        std::chrono::milliseconds debounceInterval = std::chrono::seconds(10);
        // The wait after the first failed run of a series.
        std::chrono::milliseconds firstRetryDelay = std::chrono::minutes(1);
        // How the debounce and the retries wait; throws Platform::CancelledError
        // when cancelled.
        Sleep sleep = Platform::sleepFor;
    };

    // The wait after `failures` failed runs in a row (1 the first): the first
    // delay doubled for each failure before it, never over kMaximumRetryDelay.
    static std::chrono::milliseconds retryDelay(int failures, std::chrono::milliseconds firstDelay);

    // Over the program's store, notification centre, sign-in manager, the
    // application group's settings and the legacy recovery. Needs the
    // application set up. Installs no observers until the first request.
    static FavoriteSyncActor& shared();

    FavoriteSyncActor(FavoriteDataActor& dataActor, Platform::NotificationCenter& notificationCenter,
                      AuthManager& authManager, FavoriteSyncState syncState, LegacyFavoriteMigration& migration,
                      Options options);
    FavoriteSyncActor(FavoriteDataActor& dataActor, Platform::NotificationCenter& notificationCenter,
                      AuthManager& authManager, FavoriteSyncState syncState, LegacyFavoriteMigration& migration)
        : FavoriteSyncActor(dataActor, notificationCenter, authManager, std::move(syncState), migration, Options{})
    {
    }
    // Cancels a pending run (and one under way, at its next checkpoint); its
    // observers go with it.
    ~FavoriteSyncActor() override;

    // A run one debounce interval from now, replacing a pending one. During
    // a run it asks for one more run after it and leaves the running one be.
    void scheduleSync();
    // One run now, unless one is under way (then one more follows it,
    // debounced). Never throws; is never cancelled.
    QCoro::Task<> performSync();
    // A satisfied path from `monitor` tries a failed run again at once. The
    // monitor lives on this thread and outlives this object or is watched no
    // more once it goes.
    void observeNetworkPath(Platform::NetworkPathMonitor& monitor);

    // The user's last-sync anchor: the client's time of the last finished push.
    std::optional<Platform::Timestamp> currentSyncAnchor(const QString& userId) const;
    // The same for the signed-in user; none when nobody is signed in.
    std::optional<Platform::Timestamp> currentSyncAnchor() const;

    const FavoriteSyncState& syncState() const { return syncState_; }
    bool isSyncing() const { return isSyncing_; }
    // How many runs gave the memory their lists freed back (large ones only).
    int freedMemoryReleases() const { return freedMemoryReleases_; }

private:
    enum class RunOutcome { succeeded, failed, abandoned };

    void startObserving();
    // Waits `delay` (a cancelled token ends the wait), then one run with `token`.
    QCoro::Task<> runAfter(std::chrono::milliseconds delay, Platform::CancellationToken token);
    QCoro::Task<> performSync(Platform::CancellationToken token);
    // Cancelled with `token`, with this object and when the program quits.
    Platform::CancellationToken runToken(const Platform::CancellationToken& token) const;
    QCoro::Task<RunOutcome> run(Platform::CancellationToken token);
    // After a failed run: the next wait of the series, replacing a pending one.
    void scheduleRetry();
    // The pending retry, now instead of after its wait.
    void retryNow();
    void cancelRetry();
    QCoro::Task<> syncFavorites(QString userId, Platform::CancellationToken token);
    // Pushes the rows (newest first, as the store lists them) in batches,
    // recording after each one how far the server has them.
    QCoro::Task<> push(QString userId, QList<SchemaV1::ZarnFavorite> rows, Platform::CancellationToken token);
    // The last-sync anchor and the full-upload mark: every row changed up to
    // `pushedUpTo` is on the server.
    void recordPush(const QString& userId, Platform::Timestamp pushedUpTo);
    QCoro::Task<> recoverLegacyCloudFavorites(std::optional<QString> userId, Platform::CancellationToken token);
    // Throws accountChanged when `userId` is no longer the signed-in user.
    void checkUser(const std::optional<QString>& userId) const;
    std::function<void()> beforeCommit(const std::optional<QString>& userId);

    FavoriteDataActor& dataActor_;
    Platform::NotificationCenter& notificationCenter_;
    AuthManager& authManager_;
    FavoriteSyncState syncState_;
    LegacyFavoriteMigration& migration_;
    Options options_;
    std::optional<Platform::CancellationToken> debounceTask_;
    // The wait before the pending retry; none when the last run did not fail.
    std::optional<Platform::CancellationToken> retryTask_;
    int failuresInARow_ = 0;
    // Cancelled with this object: reaches the runs no debounce started.
    Platform::CancellationToken lifetime_;
    bool observing_ = false;
    bool isSyncing_ = false;
    bool syncRequested_ = false;
    // Pulled and pushed by the run under way.
    qsizetype favoritesMoved_ = 0;
    int freedMemoryReleases_ = 0;
};

}  // namespace ZarnKit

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

namespace ZarnKit {

class AuthManager;
class FavoriteDataActor;

// Decides when the user's favourites are synchronised with the server and
// runs each synchronisation: the one-time legacy recovery, then for a
// signed-in user a pull of the server's changes since the server anchor, the
// merge, and a push of the local changes since the last push (every row until
// one complete push is recorded). Runs never overlap: a run asked for during
// another is debounced after it ends.
//
// Main thread. Like an actor its coroutines interleave only at a co_await, so
// state is checked again after each suspension.
class FavoriteSyncActor : public QObject {
    Q_OBJECT
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, Platform::CancellationToken)>;

    // The most favourites one push request carries (some 110 bytes each, far
    // below the server's body limit).
    static constexpr qsizetype kFavoritesPerPush = 1000;

    struct Options {
        // Between the last request and the run.
        std::chrono::milliseconds debounceInterval = std::chrono::seconds(10);
        // How the debounce waits; throws Platform::CancelledError when cancelled.
        Sleep sleep = Platform::sleepFor;
    };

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
    // Cancels a pending debounced run (and one under way, at its next
    // checkpoint); its observers go with it.
    ~FavoriteSyncActor() override;

    // A run one debounce interval from now, replacing a pending one. During
    // a run it asks for one more run after it and leaves the running one be.
    void scheduleSync();
    // One run now, unless one is under way (then one more follows it,
    // debounced). Never throws; is never cancelled.
    QCoro::Task<> performSync();

    // The user's last-sync anchor: the client's time of the last finished push.
    std::optional<Platform::Timestamp> currentSyncAnchor(const QString& userId) const;
    // The same for the signed-in user; none when nobody is signed in.
    std::optional<Platform::Timestamp> currentSyncAnchor() const;

    const FavoriteSyncState& syncState() const { return syncState_; }
    bool isSyncing() const { return isSyncing_; }

private:
    void startObserving();
    QCoro::Task<> debounced(Platform::CancellationToken token);
    QCoro::Task<> performSync(Platform::CancellationToken token);
    QCoro::Task<> run(Platform::CancellationToken token);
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
    bool observing_ = false;
    bool isSyncing_ = false;
    bool syncRequested_ = false;
};

}  // namespace ZarnKit

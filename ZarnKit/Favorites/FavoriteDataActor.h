#pragma once

#include "LegacyFavoriteSnapshot.h"
#include "ModelContainer.h"
#include "ZarnFavorite.h"

#include "ZarnKit/API/ZarnRemoteFavorite.h"

#include "Platform/Timestamp.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace ZarnKit {

class FavoriteStoreError;
class FavoriteStoreSession;

// The one place where favourites are read and changed. Each instance has a
// worker thread of its own that owns its connection to the store; operations
// run there one at a time, in the order they are called, and are awaited from
// the caller's thread. Results are plain copies of the records.
//
// Every changing operation is one transaction: it commits whole or, on any
// error, leaves the store exactly as it was. After each commit that changed
// something, "favoritesDidChange" is posted once on the main thread (queued
// from the worker, so it arrives after the commit; it is queued before the
// operation's answer, yet the caller may resume before a queued observer has
// it); an operation that changes nothing posts nothing. The synchroniser's
// own writes (merge, hand-over, legacy import) carry `writtenBySyncKey()`
// true in its user info, so that they ask for no further run. Errors are
// FavoriteStoreError, thrown unchanged, except that SQLite reporting the
// store damaged replaces it by a fresh one (ModelContainer) and the operation
// runs once more there.
class FavoriteDataActor {
public:
    // The program's actor, over DataProvider::main()'s container, which it
    // opens at its first operation.
    static FavoriteDataActor& shared();
    // The notification's name.
    static QString favoritesDidChange() { return QStringLiteral("favoritesDidChange"); }
    static QString writtenBySyncKey() { return QStringLiteral("writtenBySync"); }

    explicit FavoriteDataActor(std::shared_ptr<ModelContainer> modelContainer);
    // Over the container that `openContainer` gives when first needed (on the
    // worker thread for an operation).
    using ContainerSource = std::function<std::shared_ptr<ModelContainer>()>;
    explicit FavoriteDataActor(ContainerSource openContainer);
    // Waits for the operations already given.
    ~FavoriteDataActor();
    FavoriteDataActor(const FavoriteDataActor&) = delete;
    FavoriteDataActor& operator=(const FavoriteDataActor&) = delete;

    // Opened at the first call; throws FavoriteStoreError when it cannot be
    // (the next call tries again).
    std::shared_ptr<ModelContainer> modelContainer() const;
    // The container's count of replaced stores; 0 before it is opened.
    quint64 storeGeneration() const;

    // Stops the operation under way at its next statement (a change rolls
    // back whole), closes the connection on its thread and refuses every
    // later operation. Returns once no thread of the actor is inside SQLite.
    void close();
    // close() of every actor alive: before the program leaves main, where
    // Qt SQL is torn down.
    static void closeAll();

    // The records of `userId` (absent: the anonymous ones), newest
    // `updatedAt` first; tombstones only when asked.
    QCoro::Task<QList<SchemaV1::ZarnFavorite>> getFavorites(bool includeSoftDeleted, std::optional<QString> userId);
    // The records of `userId` changed strictly after `updatedAfter`, newest
    // first, tombstones included.
    QCoro::Task<QList<SchemaV1::ZarnFavorite>> getFavorites(Platform::Timestamp updatedAfter, QString userId);
    // The record of the owner for the wallpaper, a tombstone too.
    QCoro::Task<std::optional<SchemaV1::ZarnFavorite>> getFavorite(qint64 wallpaperId, std::optional<QString> userId);
    // A record of the owner for the wallpaper exists and is no tombstone.
    QCoro::Task<bool> isFavorite(qint64 wallpaperId, std::optional<QString> userId);

    // Revives the owner's record for the wallpaper (or, for a user, the
    // anonymous one, which passes to the user) or makes a new one.
    QCoro::Task<SchemaV1::ZarnFavorite> addFavorite(qint64 wallpaperId, QString mediumThumbnail,
                                                    std::optional<QString> userId);
    // A user's record becomes a tombstone stamped `now`, which a later push
    // takes to the server; an anonymous one is deleted.
    QCoro::Task<> removeFavorite(qint64 wallpaperId, std::optional<QString> userId, Platform::Timestamp now);
    // The server's records, newer `updatedAt` winning (equal: the local state
    // stays), `createdAt` only moving earlier; an anonymous record passes to
    // the user. The whole list is one transaction.
    QCoro::Task<> merge(QList<ZarnRemoteFavorite> remoteFavorites, QString userId);
    // One server record, committed on its own.
    QCoro::Task<> merge(ZarnRemoteFavorite remoteFavorite, QString userId);
    // The visible records of the wallpaper, of every owner, become
    // tombstones; `updatedAt` stays.
    QCoro::Task<> hideUnavailableFavorites(qint64 wallpaperId);
    // Hands the anonymous records to the user (merged into the user's own
    // record for the same wallpaper where there is one). True when at least
    // one anonymous record existed; then `beforeCommit` runs once on the
    // worker thread, inside the transaction, just before the commit, and a
    // throw from it rolls the hand-over back.
    QCoro::Task<bool> assignUserIdIfNeeded(QString userId, std::function<void()> beforeCommit = {});
    // Inserts the snapshots whose wallpaper has no record of the owner yet
    // (`updatedAt` = `createdAt`) and returns how many. When it inserted any,
    // `beforeCommit` runs once on the worker thread, inside the transaction,
    // just before the commit; a throw from it rolls the import back.
    QCoro::Task<int> importLegacyFavorites(QList<LegacyFavoriteSnapshot> snapshots, std::optional<QString> userId,
                                           std::function<void()> beforeCommit);
    // Every operation commits on its own, so nothing is ever left to save:
    // this returns once the operations given before it have committed and
    // posted their notifications.
    QCoro::Task<> saveAndNotify();

private:
    template <typename T, typename Work>
    QCoro::Task<T> perform(Work work);
    // On the worker thread: `work`, or a refusal once closed; once more on a
    // fresh store when SQLite finds the store damaged.
    template <typename Work>
    auto guarded(Work& work);
    void replaceDamagedStore(const FavoriteStoreError& damage);
    void endSession();
    enum class Writer { user, sync };
    // Runs a change in one transaction and posts the notification when it committed.
    bool commit(const std::function<bool()>& change, Writer writer = Writer::user);
    FavoriteStoreSession& session();

    ContainerSource openContainer_;
    mutable std::mutex opening_;
    mutable std::mutex containerMutex_;
    mutable std::shared_ptr<ModelContainer> modelContainer_;
    std::unique_ptr<QThreadPool> worker_;
    // Made on the worker thread at the first operation, used only there,
    // with the container's generation it was made at.
    std::unique_ptr<FavoriteStoreSession> session_;
    quint64 sessionGeneration_ = 0;
    QString connectionName_;
    std::atomic<bool> closed_ = false;
};

}  // namespace ZarnKit

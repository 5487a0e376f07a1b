/*
 * Runs every favourites operation as a job on the actor's single worker thread, the only one that
 * touches the SQLite session. A job passes through perform() and guarded(), which replaces a
 * damaged store and repeats the work once. Writes also go through commit(), which wraps them in a
 * transaction and announces them if something changed. A record belongs to a user or is anonymous;
 * adding, merging and assigning turn anonymous records into the user's. Removed records of a user
 * stay as soft-deleted tombstones, and between two states of a record the later `updatedAt` wins.
 */
#include "FavoriteDataActor.h"

#include "DataProvider.h"
#include "FavoriteStoreError.h"
#include "FavoriteStoreSession.h"

#include "Platform/NotificationCenter.h"
#include "Platform/WorkerTask.h"

#include <QAtomicInteger>
#include <QThreadPool>

#include <algorithm>
#include <set>

namespace ZarnKit {

using SchemaV1::ZarnFavorite;

namespace {
// Guards liveActors(), so that no actor is added or destroyed while closeAll() walks the set.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}
// Every actor alive, for closeAll().
std::set<FavoriteDataActor*>& liveActors()
{
    // Never freed, so an actor destroyed late in the program's exit can still take itself out.
    static auto* actors = new std::set<FavoriteDataActor*>();
    return *actors;
}

// Gives each actor a connection name of its own, even when several share one container; the first
// is "zarn-favorites-actor-1".
QString uniqueConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zarn-favorites-actor-%1").arg(++counter);
}

// A newer server record wins the state of a local one.
void takeState(ZarnFavorite& local, bool isDeleted, const QString& mediumThumbnail, Platform::Timestamp updatedAt)
{
    local.isSoftDeleted = isDeleted;
    local.wallpaperMediumThumbnail = mediumThumbnail;
    local.updatedAt = updatedAt;
}

// Brings one server record into the user's records and returns whether anything was written. The
// user's own record is looked for first, then an anonymous one for the same wallpaper, and only
// without either is a new one inserted.
bool mergeOne(FavoriteStoreSession& session, const ZarnRemoteFavorite& remote, const QString& userId)
{
    const qint64 wallpaperId = remote.wallpaper.id;
    if (std::optional<ZarnFavorite> local = session.favorite(wallpaperId, userId)) {
        // Equal dates keep the local record, so receiving the same server record twice writes and
        // announces nothing.
        if (!(local->updatedAt < remote.updatedAt)) return false;
        takeState(*local, remote.isDeleted, remote.wallpaper.mediumThumbnail, remote.updatedAt);
        // The earlier creation date is kept, whichever side has the newer state.
        local->createdAt = std::min(local->createdAt, remote.createdAt);
        session.update(*local);
        return true;
    }
    if (std::optional<ZarnFavorite> anonymous = session.favorite(wallpaperId, std::nullopt)) {
        anonymous->userId = userId;
        // An anonymous record with the same or a later date keeps its own state, but it still
        // changes owner, which is why this branch returns true regardless.
        if (anonymous->updatedAt < remote.updatedAt)
            takeState(*anonymous, remote.isDeleted, remote.wallpaper.mediumThumbnail, remote.updatedAt);
        anonymous->createdAt = std::min(anonymous->createdAt, remote.createdAt);
        session.update(*anonymous);
        return true;
    }
    // A record deleted on the server is inserted too, as a tombstone.
    ZarnFavorite inserted(wallpaperId, remote.wallpaper.mediumThumbnail, userId, QUuid::createUuid(), remote.createdAt,
                          remote.updatedAt, remote.isDeleted);
    session.insert(inserted);
    return true;
}
}  // namespace

// Kept for the process, so its destructor never runs; close() or closeAll() has to end its
// session.
FavoriteDataActor& FavoriteDataActor::shared()
{
    // A start that reads no favourites (signed out, nothing to import)
    // never opens the store.
    static FavoriteDataActor* actor =
        new FavoriteDataActor(ContainerSource([] { return DataProvider::main().container(); }));
    return *actor;
}

// Wraps the ready container in a source, so that modelContainer() has one way to obtain it.
FavoriteDataActor::FavoriteDataActor(std::shared_ptr<ModelContainer> modelContainer)
    : FavoriteDataActor(ContainerSource([modelContainer = std::move(modelContainer)] { return modelContainer; }))
{
}

FavoriteDataActor::FavoriteDataActor(ContainerSource openContainer)
    : openContainer_(std::move(openContainer)),
      worker_(std::make_unique<QThreadPool>()),
      connectionName_(uniqueConnectionName())
{
    // One thread means one operation at a time, which is what lets session_ and sessionGeneration_
    // go without a lock.
    worker_->setMaxThreadCount(1);
    // A thread of its own that never expires: the SQLite connection belongs
    // to it, so it must outlive every operation.
    worker_->setExpiryTimeout(-1);
    std::lock_guard lock(registryMutex());
    liveActors().insert(this);
}

// Leaves the registry first, so that closeAll() can no longer reach an actor being destroyed, then
// waits for the jobs, since they hold `this`.
FavoriteDataActor::~FavoriteDataActor()
{
    {
        std::lock_guard lock(registryMutex());
        liveActors().erase(this);
    }
    endSession();
}

void FavoriteDataActor::close()
{
    // Set before waiting, so that jobs still queued fail in guarded() instead of running.
    closed_ = true;
    endSession();
}

void FavoriteDataActor::closeAll()
{
    // Held until every actor has finished its jobs, so none can disappear during the walk. A job
    // must therefore not create or destroy an actor: it would wait for this lock while closeAll()
    // waits for it.
    std::lock_guard lock(registryMutex());
    for (FavoriteDataActor* actor : liveActors()) actor->close();
}

void FavoriteDataActor::endSession()
{
    // The connection is closed on the thread that opened it, after the
    // operations given before.
    worker_->start([this] { session_.reset(); });
    // Blocks the caller until the worker is idle. A job on the same worker must not get here, as
    // it would wait for itself.
    worker_->waitForDone();
}

// Uses two locks: opening_ lets one caller open the store while others wait for its result, and
// containerMutex_ is held only to read or set the pointer, so storeGeneration() is not held up by
// a slow opening.
std::shared_ptr<ModelContainer> FavoriteDataActor::modelContainer() const
{
    {
        std::lock_guard lock(containerMutex_);
        if (modelContainer_) return modelContainer_;
    }
    // Opened once; a failed opening is tried again by the next caller.
    std::lock_guard opening(opening_);
    {
        std::lock_guard lock(containerMutex_);
        // Another caller may have finished opening while this one waited for opening_.
        if (modelContainer_) return modelContainer_;
    }
    std::shared_ptr<ModelContainer> opened = openContainer_();
    std::lock_guard lock(containerMutex_);
    modelContainer_ = opened;
    return opened;
}

// Does not open the store; 0 stands for a container not opened yet.
quint64 FavoriteDataActor::storeGeneration() const
{
    std::lock_guard lock(containerMutex_);
    return modelContainer_ ? modelContainer_->generation() : 0;
}

// Call on the worker thread only: it opens or replaces the connection, which belongs to that
// thread. The reference is good until the session is next reset.
FavoriteStoreSession& FavoriteDataActor::session()
{
    const std::shared_ptr<ModelContainer> container = modelContainer();
    // A connection made before the store was replaced is to the copy kept aside.
    if (session_ && sessionGeneration_ != container->generation()) session_.reset();
    if (!session_) {
        // Read before connecting. If the store is replaced in between, the older number is
        // recorded and the next call reconnects; read afterwards, a connection to the old files
        // could pass for a current one.
        const quint64 generation = container->generation();
        session_ = std::make_unique<FavoriteStoreSession>(*container, connectionName_, &closed_);
        sessionGeneration_ = generation;
    }
    return *session_;
}

void FavoriteDataActor::replaceDamagedStore(const FavoriteStoreError& damage)
{
    // The connection goes first: the store's files are moved from under it.
    const bool connected = session_ != nullptr;
    session_.reset();
    // Names the generation the damage was met on, which may no longer be the current one. Without
    // a session there is no such generation, so nothing is replaced and guarded() just runs the
    // work again.
    if (connected) modelContainer()->replaceDamaged(sessionGeneration_, damage);
}

// Runs the work, and once more if it failed on a damaged store; other errors, and any from the
// second run, go to the caller. The work may thus run twice: it must leave its captures intact and
// set up its results afresh each time.
template <typename Work>
auto FavoriteDataActor::guarded(Work& work)
{
    if (closed_)
        throw FavoriteStoreError(QStringLiteral("Cannot use the favourites store"), QStringLiteral("it is closed"));
    try {
        return work();
    } catch (const FavoriteStoreError& error) {
        if (!error.isDamaged()) throw;
        replaceDamagedStore(error);
    }
    return work();
}

// Returns what `change` returned. The notification is posted from the worker thread after the
// transaction has ended, and not at all when `change` returns false or something throws.
bool FavoriteDataActor::commit(const std::function<bool()>& change, Writer writer)
{
    const bool changed = session().transaction(change);
    if (changed)
        Platform::NotificationCenter::defaultCenter().post(favoritesDidChange(),
                                                           {{writtenBySyncKey(), writer == Writer::sync}});
    return changed;
}

// Moves the work into a job and resumes with its result. guarded() takes the work by reference, so
// both of its runs use the same captures.
template <typename T, typename Work>
QCoro::Task<T> FavoriteDataActor::perform(Work work)
{
    QCoro::Task<T> running =
        Platform::runOnWorker(worker_.get(), [this, work = std::move(work)]() mutable -> T { return guarded(work); });
    T result = co_await std::move(running);
    co_return result;
}

QCoro::Task<QList<ZarnFavorite>> FavoriteDataActor::getFavorites(bool includeSoftDeleted, std::optional<QString> userId)
{
    // The job can outlive this call, which returns the task without awaiting it, so the arguments
    // are captured by copy.
    return perform<QList<ZarnFavorite>>(
        [this, includeSoftDeleted, userId] { return session().favorites(userId, includeSoftDeleted); });
}

QCoro::Task<QList<ZarnFavorite>> FavoriteDataActor::getFavorites(Platform::Timestamp updatedAfter, QString userId)
{
    return perform<QList<ZarnFavorite>>([this, updatedAfter, userId] { return session().changes(userId, updatedAfter); });
}

QCoro::Task<std::optional<ZarnFavorite>> FavoriteDataActor::getFavorite(qint64 wallpaperId, std::optional<QString> userId)
{
    return perform<std::optional<ZarnFavorite>>([this, wallpaperId, userId] { return session().favorite(wallpaperId, userId); });
}

QCoro::Task<bool> FavoriteDataActor::isFavorite(qint64 wallpaperId, std::optional<QString> userId)
{
    return perform<bool>([this, wallpaperId, userId] {
        const std::optional<ZarnFavorite> found = session().favorite(wallpaperId, userId);
        // A lookup also finds soft-deleted records, which do not count as favourites.
        return found && !found->isSoftDeleted;
    });
}

QCoro::Task<ZarnFavorite> FavoriteDataActor::addFavorite(qint64 wallpaperId, QString mediumThumbnail,
                                                         std::optional<QString> userId)
{
    return perform<ZarnFavorite>([this, wallpaperId, mediumThumbnail, userId] {
        ZarnFavorite result;
        commit([&] {
            FavoriteStoreSession& store = session();
            std::optional<ZarnFavorite> found = store.favorite(wallpaperId, userId);
            // A signed-in user without a record for the wallpaper takes over the anonymous one,
            // rather than getting a second record beside it.
            if (!found && userId) found = store.favorite(wallpaperId, std::nullopt);
            if (found) {
                found->userId = userId;
                // Revives a tombstone in place: the record keeps its id and creation date.
                found->isSoftDeleted = false;
                found->wallpaperMediumThumbnail = mediumThumbnail;
                // The new date makes this state win over server records changed earlier, a
                // deletion included, when they are merged.
                found->updatedAt = Platform::Timestamp::now();
                store.update(*found);
                result = *found;
                return true;
            }
            const Platform::Timestamp createdAt = Platform::Timestamp::now();
            const Platform::Timestamp updatedAt = Platform::Timestamp::now();
            ZarnFavorite inserted(wallpaperId, mediumThumbnail, userId, QUuid::createUuid(), createdAt, updatedAt, false);
            store.insert(inserted);
            result = inserted;
            return true;
        });
        return result;
    });
}

QCoro::Task<> FavoriteDataActor::removeFavorite(qint64 wallpaperId, std::optional<QString> userId,
                                                Platform::Timestamp now)
{
    QCoro::Task<bool> running = perform<bool>([this, wallpaperId, userId, now] {
        return commit([&] {
            FavoriteStoreSession& store = session();
            std::optional<ZarnFavorite> found = store.favorite(wallpaperId, userId);
            // Nothing to remove: no write and no notification.
            if (!found) return false;
            // The server may know a user's record whatever its dates and the
            // anchors say (a push may have reached it without being recorded):
            // only a tombstone takes the removal there.
            if (userId) {
                found->isSoftDeleted = true;
                // A server record dated later than this brings its own state back at the next
                // merge; one dated the same or earlier does not.
                found->updatedAt = now;
                store.update(*found);
            } else {
                store.remove(found->id);
            }
            return true;
        });
    });
    co_await std::move(running);
}

QCoro::Task<> FavoriteDataActor::merge(QList<ZarnRemoteFavorite> remoteFavorites, QString userId)
{
    // Returns before any job is made, so an empty list neither opens the store nor fails on a
    // closed one.
    if (remoteFavorites.isEmpty()) co_return;
    QCoro::Task<bool> running = perform<bool>([this, remoteFavorites = std::move(remoteFavorites), userId] {
        // The whole list is one transaction with at most one notification.
        return commit([&] {
            FavoriteStoreSession& store = session();
            bool changed = false;
            // mergeOne must stand left of `||`: the other way round, the first change would stop
            // the remaining records from being merged.
            for (const ZarnRemoteFavorite& remote : remoteFavorites) changed = mergeOne(store, remote, userId) || changed;
            return changed;
        }, Writer::sync);
    });
    co_await std::move(running);
}

QCoro::Task<> FavoriteDataActor::merge(ZarnRemoteFavorite remoteFavorite, QString userId)
{
    QList<ZarnRemoteFavorite> one{std::move(remoteFavorite)};
    QCoro::Task<> merging = merge(std::move(one), std::move(userId));
    co_await std::move(merging);
}

QCoro::Task<> FavoriteDataActor::hideUnavailableFavorites(qint64 wallpaperId)
{
    QCoro::Task<bool> running = perform<bool>([this, wallpaperId] {
        return commit([&] {
            FavoriteStoreSession& store = session();
            const QList<ZarnFavorite> visible = store.visibleRecords(wallpaperId);
            for (ZarnFavorite favorite : visible) {
                // `updatedAt` stays as it was, so a merge can still bring in a newer server state:
                // with a local date of 10, a server record of 10 leaves the favourite hidden, one
                // of 11 replaces its state.
                favorite.isSoftDeleted = true;
                store.update(favorite);
            }
            return !visible.isEmpty();
        });
    });
    co_await std::move(running);
}

// Hands the anonymous records to the user and returns whether there were any. Where the user
// already has a record for the wallpaper, the two are folded into one.
QCoro::Task<bool> FavoriteDataActor::assignUserIdIfNeeded(QString userId, std::function<void()> beforeCommit)
{
    return perform<bool>([this, userId, beforeCommit] {
        bool existed = false;
        commit([&] {
            FavoriteStoreSession& store = session();
            const QList<ZarnFavorite> anonymous = store.anonymousRecords();
            existed = !anonymous.isEmpty();
            for (ZarnFavorite record : anonymous) {
                if (std::optional<ZarnFavorite> own = store.favorite(record.wallpaperId, userId)) {
                    // On equal dates the user's own record keeps its state.
                    if (record.updatedAt > own->updatedAt) {
                        takeState(*own, record.isSoftDeleted, record.wallpaperMediumThumbnail, record.updatedAt);
                        own->createdAt = std::min(own->createdAt, record.createdAt);
                        store.update(*own);
                    }
                    // Removed whichever state won, since its content now lives in the user's
                    // record.
                    store.remove(record.id);
                } else {
                    // Only the owner changes; id, dates and deleted state stay, so later merges
                    // compare against the original date.
                    record.userId = userId;
                    store.update(record);
                }
            }
            // Runs on the worker thread inside the transaction, and only if there were anonymous
            // records. It may be called again when guarded() repeats the work, so it has to bear
            // that.
            if (existed && beforeCommit) beforeCommit();
            return existed;
        }, Writer::sync);
        return existed;
    });
}

QCoro::Task<int> FavoriteDataActor::importLegacyFavorites(QList<LegacyFavoriteSnapshot> snapshots,
                                                          std::optional<QString> userId,
                                                          std::function<void()> beforeCommit)
{
    if (snapshots.isEmpty()) co_return 0;
    QCoro::Task<int> running = perform<int>([this, snapshots = std::move(snapshots), userId, beforeCommit] {
        // Counted inside the work, so a repeated run starts again from 0.
        int count = 0;
        commit([&] {
            FavoriteStoreSession& store = session();
            for (const LegacyFavoriteSnapshot& snapshot : snapshots) {
                // An existing record wins over the snapshot, even a soft-deleted one, so an import
                // does not bring back a removed favourite.
                if (store.favorite(snapshot.wallpaperId, userId)) continue;
                // The creation date also serves as `updatedAt`, so a server record changed after
                // it wins in a merge.
                ZarnFavorite inserted(snapshot.wallpaperId, snapshot.mediumThumbnail, userId, QUuid::createUuid(),
                                      snapshot.createdAt, snapshot.createdAt, snapshot.isDeleted);
                store.insert(inserted);
                ++count;
            }
            // With nothing inserted, `beforeCommit` is not called and no notification goes out.
            if (count == 0) return false;
            if (beforeCommit) beforeCommit();
            return true;
        }, Writer::sync);
        return count;
    });
    const int imported = co_await std::move(running);
    co_return imported;
}

// Runs an empty job: awaiting it waits for the jobs given before, and throws if the actor is
// closed. It writes and posts nothing, since commit() does both for each change.
QCoro::Task<> FavoriteDataActor::saveAndNotify()
{
    QCoro::Task<bool> running = perform<bool>([] { return true; });
    co_await std::move(running);
}

}  // namespace ZarnKit

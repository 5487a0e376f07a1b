#include "FavoriteSyncActor.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Favorites/FavoriteStoreError.h"
#include "ZarnKit/Logging.h"

#include "Velmora/App.h"

#include "Platform/ApplicationLifetime.h"
#include "Platform/FreedMemory.h"
#include "Platform/NetworkPathMonitor.h"

#include <QPointer>

#include <algorithm>

namespace ZarnKit {

namespace {

// A date as an optional prints: "Optional(2024-05-06 07:08:09 +0000)" or "nil".
QString optionalDateText(const std::optional<Platform::Timestamp>& date)
{
    if (!date) return QStringLiteral("nil");
    return QStringLiteral("Optional(") + date->toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000)");
}

// The settings keep dates to the millisecond: an anchor is taken at that
// precision, cut (never rounded up, which could skip a change made in the
// same millisecond).
Platform::Timestamp toTheMillisecond(Platform::Timestamp date)
{
    const std::int64_t us = date.microsecondsSince1970();
    return Platform::Timestamp::fromMicroseconds(us - ((us % 1000) + 1000) % 1000);
}

ZarnLocalFavorite localFavorite(const SchemaV1::ZarnFavorite& row)
{
    return {.id = row.wallpaperId, .isDeleted = row.isSoftDeleted, .createdAt = row.createdAt, .updatedAt = row.updatedAt};
}

}  // namespace

FavoriteSyncActor& FavoriteSyncActor::shared()
{
    static FavoriteSyncActor* actor =
        new FavoriteSyncActor(FavoriteDataActor::shared(), Platform::NotificationCenter::defaultCenter(),
                              AuthManager::shared(), FavoriteSyncState(Velmora::App::shared().env()->sharedUserDefaults()),
                              LegacyFavoriteMigration::shared());
    return *actor;
}

FavoriteSyncActor::FavoriteSyncActor(FavoriteDataActor& dataActor, Platform::NotificationCenter& notificationCenter,
                                     AuthManager& authManager, FavoriteSyncState syncState,
                                     LegacyFavoriteMigration& migration, Options options)
    : dataActor_(dataActor),
      notificationCenter_(notificationCenter),
      authManager_(authManager),
      syncState_(std::move(syncState)),
      migration_(migration),
      options_(std::move(options))
{
}

FavoriteSyncActor::~FavoriteSyncActor()
{
    // First: a run that ends at once, inside this destructor, then knows that
    // this object is going.
    lifetime_.cancel();
    if (debounceTask_) debounceTask_->cancel();
    cancelRetry();
}

std::chrono::milliseconds FavoriteSyncActor::retryDelay(int failures, std::chrono::milliseconds firstDelay)
{
    // Never without a wait: a run that fails at once would run again at once.
    std::chrono::milliseconds delay = std::max(firstDelay, std::chrono::milliseconds(1));
    for (int i = 1; i < failures && delay < kMaximumRetryDelay; ++i) delay *= 2;
    return std::min(delay, kMaximumRetryDelay);
}

void FavoriteSyncActor::observeNetworkPath(Platform::NetworkPathMonitor& monitor)
{
    connect(&monitor, &Platform::NetworkPathMonitor::pathUpdated, this, [this](const Platform::NetworkPath& path) {
        if (path.isSatisfied()) retryNow();
    });
}

void FavoriteSyncActor::startObserving()
{
    if (observing_) return;
    observing_ = true;
    // Queued: a request reaches the synchroniser after the call that posted
    // returns. The observers end with this object.
    // What a synchronisation wrote itself needs no further run.
    notificationCenter_.addObserver(
        FavoriteDataActor::favoritesDidChange(), this,
        [this](const Platform::Notification& notification) {
            if (!notification.userInfo.value(FavoriteDataActor::writtenBySyncKey()).toBool()) scheduleSync();
        },
        Qt::QueuedConnection);
    for (const QString& name : {AuthNotifications::userLoggedIn(), AuthNotifications::userLoggedOut(),
                                Platform::legacyCloudAccountChanged()})
        notificationCenter_.addObserver(name, this, [this](const Platform::Notification&) { scheduleSync(); },
                                        Qt::QueuedConnection);
}

void FavoriteSyncActor::scheduleSync()
{
    startObserving();
    clog(LogLevel::info, QStringLiteral("Schedule favorites sync"));
    // A pass under way is never cut short (its push would be lost and sent
    // again): the request becomes one pass after it.
    if (isSyncing_) {
        syncRequested_ = true;
        return;
    }
    if (debounceTask_) debounceTask_->cancel();
    const Platform::CancellationToken token;
    debounceTask_ = token;
    runAfter(options_.debounceInterval, token);
}

QCoro::Task<> FavoriteSyncActor::runAfter(std::chrono::milliseconds delay, Platform::CancellationToken token)
{
    const QPointer<FavoriteSyncActor> self(this);
    const Sleep sleep = options_.sleep;
    try {
        QCoro::Task<> waiting = sleep(delay, token);
        co_await std::move(waiting);
    } catch (const std::exception&) {
        // An interrupted wait is no failure; the check below decides.
    }
    // A quit wakes the wait without cancelling its token.
    if (!self || token.isCancelled() || Platform::applicationLifetime().isCancelled()) co_return;
    // A retry that runs is no longer pending.
    if (self->retryTask_ && self->retryTask_->state() == token.state()) self->retryTask_.reset();
    QCoro::Task<> running = self->performSync(token);
    co_await std::move(running);
}

void FavoriteSyncActor::scheduleRetry()
{
    ++failuresInARow_;
    const std::chrono::milliseconds delay = retryDelay(failuresInARow_, options_.firstRetryDelay);
    clog(LogLevel::info, QStringLiteral("Retrying favorites sync in %1 s").arg(double(delay.count()) / 1000.0));
    cancelRetry();
    const Platform::CancellationToken token;
    retryTask_ = token;
    runAfter(delay, token);
}

void FavoriteSyncActor::retryNow()
{
    if (!retryTask_) return;
    cancelRetry();
    clog(LogLevel::info, QStringLiteral("Network path satisfied, retrying favorites sync now"));
    [[maybe_unused]] QCoro::Task<> running = performSync(lifetime_);
}

void FavoriteSyncActor::cancelRetry()
{
    if (retryTask_) retryTask_->cancel();
    retryTask_.reset();
}

QCoro::Task<> FavoriteSyncActor::performSync()
{
    QCoro::Task<> running = performSync(Platform::CancellationToken());
    co_await std::move(running);
}

Platform::CancellationToken FavoriteSyncActor::runToken(const Platform::CancellationToken& token) const
{
    const Platform::CancellationToken run;
    for (const Platform::CancellationToken& source : {token, lifetime_, Platform::applicationLifetime()}) {
        if (source.isCancelled()) run.cancel();
        connect(source.state(), &Platform::CancellationState::cancelled, run.state(),
                [state = run.state()] { state->cancel(); });
    }
    return run;
}

QCoro::Task<> FavoriteSyncActor::performSync(Platform::CancellationToken token)
{
    startObserving();
    // Nothing starts after the quit line.
    if (Platform::applicationLifetime().isCancelled()) co_return;
    if (isSyncing_) {
        syncRequested_ = true;
        co_return;
    }
    isSyncing_ = true;
    const QPointer<FavoriteSyncActor> self(this);
    // A copy: the run may end inside this object's destructor.
    const Platform::CancellationToken lifetime = lifetime_;
    QCoro::Task<RunOutcome> running = run(runToken(token));
    const RunOutcome outcome = co_await std::move(running);
    if (!self || lifetime.isCancelled()) co_return;
    isSyncing_ = false;
    // The run's lists are gone now; the allocator would keep their memory.
    if (std::exchange(favoritesMoved_, 0) >= kLargePass) {
        ++freedMemoryReleases_;
        Platform::releaseFreedMemory();
    }
    if (outcome == RunOutcome::succeeded) {
        failuresInARow_ = 0;
        cancelRetry();
    } else if (outcome == RunOutcome::failed) {
        scheduleRetry();
    }
    if (syncRequested_) {
        syncRequested_ = false;
        scheduleSync();
    }
}

QCoro::Task<FavoriteSyncActor::RunOutcome> FavoriteSyncActor::run(Platform::CancellationToken token)
{
    const std::optional<QString> userId = authManager_.userId();
    clog(LogLevel::debug, QStringLiteral("Favorites sync run, user: ") + userId.value_or(QStringLiteral("nil")));
    try {
        QCoro::Task<int> importing = migration_.importLocalFavoritesIfNeeded(userId, beforeCommit(userId));
        co_await std::move(importing);
    } catch (const std::exception& error) {
        clog(LogLevel::error,
             QStringLiteral("Local legacy favorites import failed: ") + Platform::describeException(error));
    }
    // Signed in or out meanwhile: that notification schedules the next run.
    if (token.isCancelled() || authManager_.userId() != userId) co_return RunOutcome::abandoned;
    try {
        if (userId) {
            QCoro::Task<bool> adopting = dataActor_.assignUserIdIfNeeded(*userId, beforeCommit(userId));
            co_await std::move(adopting);
            // Past each wait a cancelled token may mean this object is gone.
            token.throwIfCancelled();
            QCoro::Task<> passing = syncFavorites(*userId, token);
            co_await std::move(passing);
        } else {
            QCoro::Task<> recovering = recoverLegacyCloudFavorites(std::nullopt, token);
            co_await std::move(recovering);
        }
    } catch (const std::exception&) {
        // Going away or quitting: no failure, nothing to try again.
        if (token.isCancelled()) {
            clog(LogLevel::info, QStringLiteral("Current sync task is cancelled"));
            co_return RunOutcome::abandoned;
        }
        clog(LogLevel::error, QStringLiteral("Favorite sync failed: ") +
                                  Platform::localizedDescriptionOf(std::current_exception()));
        co_return RunOutcome::failed;
    }
    co_return token.isCancelled() ? RunOutcome::abandoned : RunOutcome::succeeded;
}

QCoro::Task<> FavoriteSyncActor::syncFavorites(QString userId, Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Syncing favorites for user ") + userId + QStringLiteral(", last sync: ") +
                             optionalDateText(syncState_.date(ZarnUserSettingsEntry::favoritesLastSyncAt, userId)) +
                             QStringLiteral(", last server sync: ") +
                             optionalDateText(syncState_.date(ZarnUserSettingsEntry::favoritesServerSyncAt, userId)));
    bool recoveryPending = false;
    try {
        QCoro::Task<bool> checking = migration_.needsCloudRecovery(userId);
        recoveryPending = co_await std::move(checking);
    } catch (const std::exception& error) {
        clog(LogLevel::error, QStringLiteral("Cannot check legacy iCloud recovery: ") + Platform::describeException(error));
    }
    token.throwIfCancelled();
    // A store replaced meanwhile holds nothing of what this pull leaves out.
    const quint64 store = dataActor_.storeGeneration();
    // A pending recovery needs the whole server list beside the legacy one.
    const std::optional<Platform::Timestamp> pullAnchor =
        recoveryPending ? std::optional(Platform::Timestamp::fromMicroseconds(0))
                        : syncState_.date(ZarnUserSettingsEntry::favoritesServerSyncAt, userId);
    QCoro::Task<ZarnRemoteFavoritesPage> pulling = ZarnNextAPI::fetchFavorites(pullAnchor, token);
    ZarnRemoteFavoritesPage page = co_await std::move(pulling);
    token.throwIfCancelled();
    checkUser(userId);
    favoritesMoved_ += page.favorites.size();
    // Moved: a whole list is not kept through the push.
    QCoro::Task<> merging = dataActor_.merge(std::move(page.favorites), userId);
    co_await std::move(merging);
    token.throwIfCancelled();
    if (dataActor_.storeGeneration() != store)
        throw FavoriteStoreError(QStringLiteral("Cannot sync the favourites"),
                                 QStringLiteral("the store was replaced during the pass"));
    // Without the server's clock the anchor stays: the client's clock may run
    // ahead of the server's, and an anchor ahead of the server would skip its
    // changes from then on.
    if (page.serverDate) syncState_.setDate(*page.serverDate, ZarnUserSettingsEntry::favoritesServerSyncAt, userId);
    else clog(LogLevel::warn, QStringLiteral("No server date in the favorites answer, keeping the server anchor"));

    if (recoveryPending) {
        try {
            QCoro::Task<> recovering = recoverLegacyCloudFavorites(userId, token);
            co_await std::move(recovering);
        } catch (const std::exception& error) {
            if (!token.isCancelled())
                clog(LogLevel::error,
                     QStringLiteral("Legacy iCloud favorites recovery failed: ") + Platform::describeException(error));
        }
    }

    const Platform::Timestamp syncTime = toTheMillisecond(Platform::Timestamp::now());
    if (token.isCancelled()) {
        clog(LogLevel::info, QStringLiteral("Current sync task is cancelled"));
        co_return;
    }
    clog(LogLevel::info, QStringLiteral("Fetched remote, uploading local"));
    // The mark goes in the hand-over's own transaction: a stop between the
    // two cannot leave adopted rows that no full push sends.
    QCoro::Task<bool> adopting = dataActor_.assignUserIdIfNeeded(userId, beforeCommit(userId));
    co_await std::move(adopting);
    token.throwIfCancelled();
    checkUser(userId);

    const std::optional<Platform::Timestamp> uploadAnchor = syncState_.uploadAnchor(userId);
    QCoro::Task<QList<SchemaV1::ZarnFavorite>> reading =
        uploadAnchor ? dataActor_.getFavorites(*uploadAnchor, userId) : dataActor_.getFavorites(true, userId);
    QList<SchemaV1::ZarnFavorite> rows = co_await std::move(reading);
    token.throwIfCancelled();
    favoritesMoved_ += rows.size();
    if (!rows.isEmpty()) {
        QCoro::Task<> pushing = push(userId, std::move(rows), token);
        co_await std::move(pushing);
        token.throwIfCancelled();
    } else {
        clog(LogLevel::info, QStringLiteral("No local favorites changes to upload"));
    }
    recordPush(userId, syncTime);
}

QCoro::Task<> FavoriteSyncActor::push(QString userId, QList<SchemaV1::ZarnFavorite> rows, Platform::CancellationToken token)
{
    // Oldest first, so that after each batch everything up to the next
    // batch's first change is on the server: an interrupted pass resumes there.
    std::reverse(rows.begin(), rows.end());
    for (qsizetype start = 0; start < rows.size(); start += kFavoritesPerPush) {
        QList<ZarnLocalFavorite> batch;
        const qsizetype end = std::min(rows.size(), start + kFavoritesPerPush);
        batch.reserve(end - start);
        for (qsizetype i = start; i < end; ++i) batch.push_back(localFavorite(rows.at(i)));
        checkUser(userId);
        QCoro::Task<> pushing = ZarnNextAPI::uploadFavorites(std::move(batch), token);
        co_await std::move(pushing);
        token.throwIfCancelled();
        // Strictly before the next change not yet sent; the cut to the
        // millisecond only sends a few again.
        if (end < rows.size()) recordPush(userId, toTheMillisecond(rows.at(end).updatedAt.addingMicroseconds(-1)));
    }
}

void FavoriteSyncActor::recordPush(const QString& userId, Platform::Timestamp pushedUpTo)
{
    syncState_.setDate(pushedUpTo, ZarnUserSettingsEntry::favoritesLastSyncAt, userId);
    syncState_.setDate(pushedUpTo, ZarnUserSettingsEntry::favoritesFullUploadAt, userId);
}

QCoro::Task<> FavoriteSyncActor::recoverLegacyCloudFavorites(std::optional<QString> userId,
                                                             Platform::CancellationToken token)
{
    const std::function<void()> validateDestination = [this, userId] { checkUser(userId); };
    QCoro::Task<int> recovering =
        migration_.recoverCloudFavorites(userId, validateDestination, beforeCommit(userId), std::move(token));
    co_await std::move(recovering);
}

void FavoriteSyncActor::checkUser(const std::optional<QString>& userId) const
{
    if (authManager_.userId() != userId) throw LegacyFavoriteMigrationError::accountChanged();
}

std::function<void()> FavoriteSyncActor::beforeCommit(const std::optional<QString>& userId)
{
    // Runs on the store's worker thread; the settings suite takes its own lock.
    if (!userId) return [] {};
    return [state = syncState_, id = *userId]() mutable { state.clearFullUpload(id); };
}

std::optional<Platform::Timestamp> FavoriteSyncActor::currentSyncAnchor(const QString& userId) const
{
    return syncState_.date(ZarnUserSettingsEntry::favoritesLastSyncAt, userId);
}

std::optional<Platform::Timestamp> FavoriteSyncActor::currentSyncAnchor() const
{
    const std::optional<QString> userId = authManager_.userId();
    if (!userId) return std::nullopt;
    return currentSyncAnchor(*userId);
}

}  // namespace ZarnKit

#include "moc_FavoriteSyncActor.cpp"

/*
 * Loads the favourites of the current user into state that a view can observe. A refresh takes a
 * number, waits for the session, reads the user id, awaits the store and then publishes rows or an
 * error, unless a newer refresh has started or the object is gone. Store and sign-in notifications
 * start refreshes, while window activation goes no further than scheduling a synchronisation. The
 * setters emit on a real change, so a reload that finds the same rows does not wake the listeners
 * of favoritesChanged.
 */
#include "FavoritesState.h"

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/SessionGate.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/Storage/Sync/FavoriteSyncActor.h"

#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"

#include <QPointer>

#include <exception>

namespace Zarn {

namespace {

const QString kRefreshFunction = QStringLiteral("refresh()");

QCoro::Task<FavoritesState::Favorites> readFromSharedStore(std::optional<QString> userId)
{
    return ZarnKit::FavoriteDataActor::shared().getFavorites(false, std::move(userId));
}

}  // namespace

FavoritesState::Sources FavoritesState::production()
{
    return {.userId = &ZarnKit::AuthManager::installedUserId,
            .readFavorites = &readFromSharedStore,
            .scheduleSync = [] { ZarnKit::FavoriteSyncActor::shared().scheduleSync(); }};
}

FavoritesState::FavoritesState(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {}

QCoro::Task<> FavoritesState::refresh()
{
    // Becomes null when the state is destroyed, so it is tested after a suspension before a member
    // is touched.
    QPointer<FavoritesState> self(this);
    const quint64 operation = ++latestRefresh_;
    // Loading goes up before the error comes down: the other way round, a retry without rows would
    // pass through the empty state on its way to the skeleton.
    setIsLoading(true);
    setError(std::nullopt);
    // Who is signed in is known once the start has installed the session.
    co_await ZarnKit::SessionGate::opened();
    if (!self || operation != self->latestRefresh_) co_return;
    const std::optional<QString> userId = sources_.userId();
    // A copy: the state may go while the read runs.
    const auto readFavorites = sources_.readFavorites;

    Favorites rows;
    std::exception_ptr failure;
    try {
        rows = co_await readFavorites(userId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged before the check below, so an overtaken read still leaves its line. Nothing here
    // touches the state, which may be gone.
    if (failure) {
        ZarnKit::clogAt(ZarnKit::LogLevel::error,
                        QStringLiteral("Failed to load favorites: ") + Platform::describeCurrentException(failure),
                        QString::fromUtf8(__FILE__), kRefreshFunction, __LINE__);
    } else {
        ZarnKit::clogAt(ZarnKit::LogLevel::info,
                        QStringLiteral("Loaded %1 favorites from local").arg(rows.size()),
                        QString::fromUtf8(__FILE__), kRefreshFunction, __LINE__);
    }
    // With refreshes 1 and 2 running, latestRefresh_ is 2: whenever 1 finishes, it leaves here and
    // neither its rows nor its error are shown.
    if (!self || operation != self->latestRefresh_) co_return;
    if (failure) {
        self->setError(ErrorViewState::defaultAPIError);
    } else {
        self->setFavorites(std::move(rows));
    }
    // Lowered last, so listeners find the rows or the error already in place.
    self->setIsLoading(false);
}

void FavoritesState::observeChanges(Platform::NotificationCenter& center)
{
    // Queued: the poster (a sign-in, the store's worker) finishes first.
    const auto reload = [this](const Platform::Notification&) { [[maybe_unused]] auto refreshing = refresh(); };
    for (const QString& name : {ZarnKit::FavoriteDataActor::favoritesDidChange(), ZarnKit::AuthNotifications::userLoggedIn(),
                                ZarnKit::AuthNotifications::userLoggedOut()}) {
        center.addObserver(name, this, reload, Qt::QueuedConnection);
    }
}

void FavoritesState::windowBecameActive()
{
    // An empty scheduleSync is skipped; refresh() calls the other two sources unchecked, so they
    // must be set.
    if (sources_.scheduleSync) sources_.scheduleSync();
}

void FavoritesState::setIsLoading(bool value)
{
    if (isLoading_ == value) return;
    isLoading_ = value;
    emit isLoadingChanged();
}

void FavoritesState::setFavorites(Favorites value)
{
    if (favorites_ == value) return;
    favorites_ = std::move(value);
    emit favoritesChanged();
}

void FavoritesState::setError(std::optional<ErrorViewState> value)
{
    if (error_ == value) return;
    error_ = value;
    emit errorChanged();
}

}  // namespace Zarn

#include "moc_FavoritesState.cpp"

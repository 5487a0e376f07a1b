/*
 * Loads a wallpaper for its detail page step by step, publishing each part as it arrives, and
 * switches its favourite state. A load awaits the record, the picture and the favourite flag in
 * turn, and goes on after each wait only while its operation number is still the current one. A
 * favourite change is guarded separately, by isUpdatingFavorite_ and by a pointer that turns null
 * with the store. Both coroutines keep an exception until after their try block and turn it into
 * text there, and the setters emit only on a change.
 */
#include "MacWallpaperDetailStore.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/SessionGate.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Mac/WallpaperApplyError.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/ZarnRemoteResource.h"

#include "Platform/Error.h"

#include <QPointer>
#include <QUrl>

#include <exception>
#include <utility>

namespace Zarn {

using ZarnPublicAPI::ZarnWallpaper;

MacWallpaperDetailStore::Dependencies MacWallpaperDetailStore::Dependencies::production()
{
    // The pointers are borrowed, not owned. userId is stored as a function, so a later sign-in or
    // sign-out is seen at the next call.
    return {
        .images = &ZarnKit::ImagePipeline::shared(),
        .favorites = &ZarnKit::FavoriteDataActor::shared(),
        .userId = &ZarnKit::AuthManager::installedUserId,
        .now = [] { return Platform::Timestamp::now(); },
    };
}

MacWallpaperDetailStore::MacWallpaperDetailStore(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies))
{
}

// The number has to move before the cancel: a QPointer to the store is still set here, as QObject
// clears it only in its own destructor.
MacWallpaperDetailStore::~MacWallpaperDetailStore()
{
    // The cancelled load resumes inside cancel(): it must already find itself
    // stale and reach nobody, since its page may be half destroyed by now.
    ++loadOperation_;
    blockSignals(true);
    loadCancellation_.cancel();
}

QCoro::Task<> MacWallpaperDetailStore::load(qint64 id, OpenWallpaperOptions)
{
    // This load replaces any that runs: that one's requests stop, and after
    // its next suspension it finds it is no longer current.
    loadCancellation_.cancel();
    loadCancellation_ = Platform::CancellationToken();
    // A copy of its own, since a later load replaces the member while this one is suspended.
    const Platform::CancellationToken token = loadCancellation_;
    const quint64 operation = ++loadOperation_;
    const QPointer<MacWallpaperDetailStore> self(this);
    // self is tested first, because the number is a member and can be read only while the store
    // exists.
    const auto current = [&] { return self && self->loadOperation_ == operation; };
    ZarnKit::ImagePipeline* images = dependencies_.images;
    ZarnKit::FavoriteDataActor* favorites = dependencies_.favorites;

    setIsLoading(true);
    setLoadError(std::nullopt);
    setImage(QImage());

    std::exception_ptr failure;
    try {
        QCoro::Task<ZarnWallpaper> fetching = ZarnKit::ZarnNextAPI::fetchWallpaperDetail(id, token);
        const ZarnWallpaper record = co_await std::move(fetching);
        if (!current()) co_return;
        // Published before the picture is fetched, so the record stays available, also to
        // toggleFavorite(), when the picture fails.
        setWallpaper(record);

        const QUrl url(record.imageUrl, QUrl::StrictMode);
        // Thrown into the catch below, so a bad address ends in loadError like a failed request.
        if (record.imageUrl.isEmpty() || !url.isValid()) throw ZarnKit::WallpaperApplyError::invalidImageURL();
        // Shared with every other waiter for the picture; not stopped by a newer load.
        QCoro::Task<QImage> retrieving = images->retrieveImage(ZarnKit::ZarnRemoteResource(url));
        const QImage image = co_await std::move(retrieving);
        if (!current()) co_return;
        setImage(image);

        // The user id is read only now, after two waits, so the flag belongs to whoever is signed
        // in at this point.
        QCoro::Task<bool> reading = favorites->isFavorite(id, dependencies_.userId());
        const bool favorite = co_await std::move(reading);
        if (!current()) co_return;
        setIsFavorite(favorite);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current()) co_return;
    if (failure) setLoadError(Platform::localizedDescriptionOf(failure));
    setIsLoading(false);
}

QCoro::Task<> MacWallpaperDetailStore::toggleFavorite()
{
    if (!wallpaper_ || isUpdatingFavorite_) co_return;
    const QPointer<MacWallpaperDetailStore> self(this);
    // Set before the first suspension, so a second call during the wait returns at once.
    setIsUpdatingFavorite(true);
    // A copy, since a load may replace the record during the waits; the change applies to the
    // wallpaper shown when it was asked for.
    const ZarnWallpaper wallpaper = *wallpaper_;
    // Who is signed in is known once the start has installed the session.
    co_await ZarnKit::SessionGate::opened();
    if (!self) co_return;
    const std::optional<QString> userId = dependencies_.userId();
    ZarnKit::FavoriteDataActor* favorites = dependencies_.favorites;
    // Read now: a change under way completes after its page has gone.
    const auto now = dependencies_.now;

    bool wasFavorite = false;
    std::exception_ptr failure;
    try {
        // The stored state decides, not isFavorite_, which may be out of date: if the flag says
        // false but the wallpaper is stored, it is removed and the flag stays false.
        QCoro::Task<bool> reading = favorites->isFavorite(wallpaper.id, userId);
        wasFavorite = co_await std::move(reading);
        if (wasFavorite) {
            QCoro::Task<> removing = favorites->removeFavorite(wallpaper.id, userId, now());
            co_await std::move(removing);
        } else {
            QCoro::Task<ZarnKit::SchemaV1::ZarnFavorite> adding =
                favorites->addFavorite(wallpaper.id, wallpaper.mediumThumbnail, userId);
            (void)co_await std::move(adding);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // The alert is in the user's words; the log keeps the store's own.
        ZarnKit::clog(ZarnKit::LogLevel::error, QStringLiteral("Cannot change favourite %1: ").arg(wallpaper.id) +
                                                    Platform::describeCurrentException(failure));
        setActionError(Platform::localizedDescriptionOf(failure));
    } else {
        // Reached only when the change succeeded; after a failure the flag keeps its value.
        setIsFavorite(!wasFavorite);
    }
    setIsUpdatingFavorite(false);
}

void MacWallpaperDetailStore::setWallpaper(ZarnWallpaper wallpaper)
{
    if (wallpaper_ == wallpaper) return;
    wallpaper_ = std::move(wallpaper);
    emit wallpaperChanged();
}

// cacheKey() is shared by copies of one image, so the test costs the same for a picture of any
// size.
void MacWallpaperDetailStore::setImage(QImage image)
{
    // The same picture object, not equal pixels.
    if (image.cacheKey() == image_.cacheKey() || (image.isNull() && image_.isNull())) return;
    image_ = std::move(image);
    emit imageChanged();
}

void MacWallpaperDetailStore::setIsLoading(bool value)
{
    // exchange() stores the new value before the signal goes out, so a slot that calls the getter
    // already reads it.
    if (std::exchange(isLoading_, value) != value) emit isLoadingChanged(value);
}

void MacWallpaperDetailStore::setIsFavorite(bool value)
{
    if (std::exchange(isFavorite_, value) != value) emit isFavoriteChanged(value);
}

void MacWallpaperDetailStore::setIsUpdatingFavorite(bool value)
{
    if (std::exchange(isUpdatingFavorite_, value) != value) emit isUpdatingFavoriteChanged(value);
}

void MacWallpaperDetailStore::setLoadError(std::optional<QString> error)
{
    // An absent error and an empty text count as different here, though loadErrorText() returns an
    // empty string for both.
    if (loadError_ == error) return;
    loadError_ = std::move(error);
    emit loadErrorChanged();
}

void MacWallpaperDetailStore::setActionError(std::optional<QString> error)
{
    // The same text twice emits once; clearing it in between is what lets an identical failure be
    // announced again.
    if (actionError_ == error) return;
    actionError_ = std::move(error);
    emit actionErrorChanged();
}

}  // namespace Zarn

#include "moc_MacWallpaperDetailStore.cpp"

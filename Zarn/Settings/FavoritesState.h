#pragma once

#include "FavoriteWallpaper.h"

#include "Zarn/Common/ErrorView.h"

#include "ZarnKit/Favorites/ZarnFavorite.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace Platform {
class NotificationCenter;
}

namespace Zarn {

// The favourites pane's state: the rows of the signed-in user (or, signed
// out, the rows kept without a user) as the local store holds them, newest
// first. Main thread.
//
// Refreshes may overlap (a store change while one reads, a sign-in); only the
// most recently started one is applied, so an older read (possibly of the
// previous user) never replaces a newer one, and `isLoading` ends with it.
class FavoritesState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    using Favorites = QList<ZarnKit::SchemaV1::ZarnFavorite>;

    // Where the state reads from and what it asks for.
    struct Sources {
        // The signed-in user's id; absent when signed out.
        std::function<std::optional<QString>()> userId;
        // The user's (or the anonymous) rows without tombstones, newest first.
        std::function<QCoro::Task<Favorites>(std::optional<QString> userId)> readFavorites;
        // Asks the synchroniser for a synchronisation; returns at once.
        std::function<void()> scheduleSync;
    };
    // The installed sign-in manager, the program's store and its synchroniser.
    static Sources production();

    explicit FavoritesState(Sources sources, QObject* parent = nullptr);

    bool isLoading() const { return isLoading_; }
    // The rows of the last applied load, in the store's order.
    const Favorites& favorites() const { return favorites_; }
    // Set after a failed load, cleared when the next one starts.
    std::optional<ErrorViewState> error() const { return error_; }
    // What the grid shows, derived from `favorites` on every read.
    QList<FavoriteWallpaper> wallpapers() const { return favoriteWallpapers(favorites_); }

    // Reads the rows afresh. Never throws: a failure ends in `error`, the
    // previous rows kept.
    QCoro::Task<> refresh();
    // Starts a refresh on every saved change of the store and on every
    // sign-in and sign-out, for as long as this state exists.
    void observeChanges(Platform::NotificationCenter& center);
    // The window became active: asks for a synchronisation, whose saved
    // changes then reload through the store's notification.
    void windowBecameActive();

signals:
    void isLoadingChanged();
    void favoritesChanged();
    void errorChanged();

private:
    void setIsLoading(bool value);
    void setFavorites(Favorites value);
    void setError(std::optional<ErrorViewState> value);

    Sources sources_;
    bool isLoading_ = false;
    Favorites favorites_;
    std::optional<ErrorViewState> error_;
    // The number of the most recently started refresh.
    quint64 latestRefresh_ = 0;
};

}  // namespace Zarn

#pragma once

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>

#include <functional>

namespace ZarnTesting {

class CatalogueServer;

// What the server keeps of one user's favourite wallpaper.
struct StoredFavorite {
    bool isDeleted = false;
    QDateTime createdAt;
    QDateTime updatedAt;   // as the client wrote it: decides which change wins
    QDateTime receivedAt;  // the server's clock when the change arrived: what "changed since" means
};

// Every user's favourites, by user id (the access token's subject) and wallpaper id.
using FavoriteTable = QHash<QString, QMap<qint64, StoredFavorite>>;

// What a local run adds to the routes; both may be empty. `welcome` fills the
// favourites of a user the server sees for the first time; `changed` hears of
// each request's changes to the table: the user's rows it welcomed or changed,
// as they now are (never for rows that stayed as they were).
struct FavoriteHooks {
    std::function<void(QMap<qint64, StoredFavorite>&)> welcome;
    std::function<void(const QString& user, const QMap<qint64, StoredFavorite>& rows)> changed;
};

// "/v3/users/favorites", behind a bearer token that carries a verified user
// access token: GET lists the user's favourites received at or after the
// "lastUpdatedAt" query item (ISO 8601), all without it; POST takes a JSON
// array of {wallpaperId, isDeleted, createdAt, updatedAt}, the newer
// `updatedAt` winning per wallpaper, and answers 204. Both answers carry a
// "Date" header. Both read the server's clock (`CatalogueServer::now()`).
void installFavoriteRoutes(CatalogueServer& server, FavoriteTable& favorites, const FavoriteHooks& hooks);

}  // namespace ZarnTesting

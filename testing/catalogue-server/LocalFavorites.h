#pragma once

#include "FavoriteRoutes.h"

#include <QString>

namespace ZarnTesting {

class CatalogueServer;

// The favourites of a local run: kept in an SQLite database across runs, each
// accepted change written as it arrives (one transaction a request, only the
// rows that changed), and, for a user seen for the first time, three
// wallpapers of the catalogue as if added on another device.
class LocalFavoriteStore {
public:
    // Opens the database at `path`, made (mode 0600) when there is none.
    // Throws std::runtime_error when it cannot be opened or is not such a store.
    explicit LocalFavoriteStore(const QString& path);
    ~LocalFavoriteStore();
    LocalFavoriteStore(const LocalFavoriteStore&) = delete;
    LocalFavoriteStore& operator=(const LocalFavoriteStore&) = delete;

    // Every user's favourites in the store.
    FavoriteTable read() const;
    // Writes `rows` of `user` over what the store has of them; false when it could not.
    bool keep(const QString& user, const QMap<qint64, StoredFavorite>& rows);

    // Takes in the favourites file of earlier versions at `path` (JSON: each
    // user's array of {wallpaperId, isDeleted, createdAt, updatedAt,
    // receivedAt}), once: its rows are written over the store's, then the file
    // is renamed aside (to `path`.imported). Nothing when there is no such
    // file. Throws std::runtime_error when it cannot be read or taken in.
    void importFavoriteFile(const QString& path);

private:
    void execute(const QString& statement) const;

    QString connection_;
};

// Serves `server`'s favourites from `store`: the table read from it, and
// every change written to it.
void keepFavoritesIn(CatalogueServer& server, LocalFavoriteStore& store);

// Gives each user `server` sees for the first time the first three
// wallpapers of its catalogue as favourites, added a second apart just before.
void welcomeWithFirstFavorites(CatalogueServer& server);

}  // namespace ZarnTesting

#pragma once

#include "Catalogue.h"
#include "FavoriteRoutes.h"

#include <QDateTime>
#include <QString>

namespace ZarnTesting {

// The favourites of a local run: kept in a JSON file across runs, and, for a
// user seen for the first time, three wallpapers of the catalogue as if added
// on another device.

// The table in `path`; empty when there is no such file. Throws
// std::runtime_error when the file cannot be read or is not such a table.
FavoriteTable readFavoriteFile(const QString& path);
// Writes the whole table (mode 0600); false when it could not.
bool writeFavoriteFile(const QString& path, const FavoriteTable& favorites);

// The first three wallpapers of `catalogue`, added a second apart before `now`.
QMap<qint64, StoredFavorite> firstFavorites(const Catalogue& catalogue, const QDateTime& now);

}  // namespace ZarnTesting

#pragma once

#include "ZarnFavorite.h"

#include <QStringList>

namespace ZarnKit::SchemaV1 {

struct VersionIdentifier {
    int major = 0;
    int minor = 0;
    int patch = 0;
    friend bool operator==(const VersionIdentifier&, const VersionIdentifier&) = default;
};

// The store's only schema: one table of ZarnFavorite records.
inline constexpr VersionIdentifier versionIdentifier{1, 0, 0};
// What the store file carries in `PRAGMA user_version`.
inline constexpr int storedVersion = 1;

// The table "favorites": the row id (the record's `id`), then the seven fields
// under their own names. Dates are microseconds since 1970 UTC (exact
// comparisons), the uuid is its text, the flag 0 or 1. One non-unique index on
// (userId, wallpaperId): every look-up is by owner and wallpaper, and without
// it a merge of N records is quadratic.
QStringList createStatements();

}  // namespace ZarnKit::SchemaV1

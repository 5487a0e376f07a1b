#include "SchemaV1.h"

namespace ZarnKit::SchemaV1 {

QStringList createStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS favorites ("
                       "id INTEGER PRIMARY KEY, "
                       "wallpaperId INTEGER NOT NULL DEFAULT 0, "
                       "userId TEXT, "
                       "uuid TEXT NOT NULL, "
                       "createdAt INTEGER NOT NULL, "
                       "updatedAt INTEGER NOT NULL, "
                       "isSoftDeleted INTEGER NOT NULL DEFAULT 0, "
                       "wallpaperMediumThumbnail TEXT NOT NULL DEFAULT '')"),
        // Every look-up is by owner and wallpaper; not unique: the operations
        // keep one record per owner and wallpaper themselves.
        QStringLiteral("CREATE INDEX IF NOT EXISTS favorites_owner_wallpaper ON favorites (userId, wallpaperId)"),
    };
}

}  // namespace ZarnKit::SchemaV1

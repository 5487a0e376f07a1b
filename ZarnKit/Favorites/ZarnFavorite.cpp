/*
 * Fills a favourite record from the given values, moving the strings in; `id` is no parameter and
 * keeps its default 0 until the record is stored.
 */
#include "ZarnFavorite.h"

namespace ZarnKit::SchemaV1 {

ZarnFavorite::ZarnFavorite(qint64 wallpaperId, QString wallpaperMediumThumbnail, std::optional<QString> userId,
                           QUuid uuid, Platform::Timestamp createdAt, Platform::Timestamp updatedAt, bool isSoftDeleted)
    : wallpaperId(wallpaperId),
      userId(std::move(userId)),
      uuid(uuid),
      createdAt(createdAt),
      updatedAt(updatedAt),
      isSoftDeleted(isSoftDeleted),
      wallpaperMediumThumbnail(std::move(wallpaperMediumThumbnail))
{
}

}  // namespace ZarnKit::SchemaV1

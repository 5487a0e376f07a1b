#pragma once

#include "Platform/Timestamp.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace ZarnKit::SchemaV1 {

// One wallpaper that one owner marked as a favourite: a signed-in user (the
// identity service's user id) or nobody (`userId` absent, made while signed
// out). A removal that still has to reach the server leaves the record as a
// tombstone (`isSoftDeleted`). A plain value: the store hands out copies.
struct ZarnFavorite {
    // The record's persistent identifier in the store (its row); 0 before it is stored.
    qint64 id = 0;

    qint64 wallpaperId = 0;
    std::optional<QString> userId;
    // Given when the record is made; never changed, read or sent afterwards.
    QUuid uuid = QUuid::createUuid();
    Platform::Timestamp createdAt = Platform::Timestamp::now();
    // What synchronisation counts as the last change; lists are ordered by it.
    Platform::Timestamp updatedAt = Platform::Timestamp::now();
    bool isSoftDeleted = false;
    QString wallpaperMediumThumbnail;

    ZarnFavorite() = default;
    ZarnFavorite(qint64 wallpaperId, QString wallpaperMediumThumbnail, std::optional<QString> userId, QUuid uuid,
                 Platform::Timestamp createdAt, Platform::Timestamp updatedAt, bool isSoftDeleted);

    friend bool operator==(const ZarnFavorite&, const ZarnFavorite&) = default;
};

}  // namespace ZarnKit::SchemaV1

#pragma once

#include "Platform/Timestamp.h"

#include <QString>

namespace ZarnKit {

// One favourite read back from the earlier stores, as the store imports it.
struct LegacyFavoriteSnapshot {
    qint64 wallpaperId = 0;
    // Empty only for a removed favourite that carried no thumbnail.
    QString mediumThumbnail;
    Platform::Timestamp createdAt;
    bool isDeleted = false;

    friend bool operator==(const LegacyFavoriteSnapshot&, const LegacyFavoriteSnapshot&) = default;
};

}  // namespace ZarnKit

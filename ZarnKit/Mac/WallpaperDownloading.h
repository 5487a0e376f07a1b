#pragma once

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QUrl>

namespace ZarnKit {

// How the wallpaper engine gets a wallpaper's image as a local file.
class WallpaperDownloading {
public:
    virtual ~WallpaperDownloading() = default;

    // Downloads the image of `wallpaperID` from `sourceURL` and returns the
    // local file. Throws what the implementation documents; Platform::CancelledError
    // when `cancellation` fires first.
    virtual QCoro::Task<QUrl> download(qint64 wallpaperID, QUrl sourceURL, Platform::CancellationToken cancellation = {}) = 0;
};

}  // namespace ZarnKit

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

    // The desktop cannot read `localFile`, which a download returned: it is
    // dropped, so that the next download of its picture fetches it anew.
    virtual void discard(const QUrl& localFile) = 0;
};

}  // namespace ZarnKit

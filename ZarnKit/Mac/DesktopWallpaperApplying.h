#pragma once

#include "DisplayApplicationOutcome.h"
#include "DisplayTarget.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ZarnKit {

// How the wallpaper engine puts a local image on the desktop. Called on the
// main thread.
class DesktopWallpaperApplying {
public:
    virtual ~DesktopWallpaperApplying() = default;

    // Sets the image file `localURL` on every screen `target` means now and
    // returns one outcome per screen, in screen order. Throws DisplayServiceError
    // when the target resolves to no attached screen; nothing changes then.
    virtual QCoro::Task<QList<DisplayApplicationOutcome>> apply(QUrl localURL, DisplayTarget target) = 0;

    // Where a change for `chosen` goes on this desktop: all displays where it
    // keeps one picture for all of them, else `chosen`.
    virtual DisplayTarget targetFor(const DisplayTarget& chosen) const = 0;

    // The picture file every attached screen shows now, as the desktop reads
    // it back; none when a screen's picture cannot be read (or no screen is
    // attached).
    virtual QCoro::Task<std::optional<QStringList>> shownPictures() = 0;
};

}  // namespace ZarnKit

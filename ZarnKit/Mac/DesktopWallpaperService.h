#pragma once

#include "DesktopWallpaperApplying.h"
#include "DisplayService.h"

#include "Platform/DesktopBackend.h"

#include <memory>

namespace ZarnKit {

// Sets a downloaded image as the desktop picture of the screens a target
// means, through the session's desktop backend, and tells per display whether
// that worked. Each screen keeps its own picture options: they are read from
// the desktop and passed back unchanged with the new picture.
//
// On a desktop that keeps one picture for all monitors (GNOME and its family)
// the picture is set once, on all of them whatever display was chosen, and
// every resolved screen's outcome is that one result. On a desktop that keeps
// one per monitor, a failure of the desktop as a whole (a shell that is not
// running or does not answer) ends the turns: the screens after it fail at
// once with the same cause.
//
// Never retries and never logs; the caller judges and logs the outcomes.
// Main thread only. A call holds the backend and the resolver by shared
// ownership, so the service may go while a call runs.
class DesktopWallpaperService final : public DesktopWallpaperApplying {
public:
    // Both must be non-null.
    DesktopWallpaperService(std::shared_ptr<Platform::DesktopBackend> backend,
                            std::shared_ptr<const DisplayResolving> displays);

    QCoro::Task<QList<DisplayApplicationOutcome>> apply(QUrl localURL, DisplayTarget target) override;
    DisplayTarget targetFor(const DisplayTarget& chosen) const override;
    QCoro::Task<std::optional<QStringList>> shownPictures() override;

    // Whether a picture goes on each monitor or on all of them at once.
    Platform::DesktopBackend::Scope scope() const { return backend_->scope(); }

    // The backend's view of a resolved screen. Its geometry is in device
    // pixels: Qt keeps a screen's top-left corner native and scales its size.
    static Platform::DesktopScreen desktopScreen(const ResolvedDisplay& resolved);

private:
    std::shared_ptr<Platform::DesktopBackend> backend_;
    std::shared_ptr<const DisplayResolving> displays_;
};

}  // namespace ZarnKit

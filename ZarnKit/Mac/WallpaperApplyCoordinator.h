#pragma once

#include "DesktopWallpaperApplying.h"
#include "DisplayTarget.h"
#include "WallpaperApplyActivity.h"
#include "WallpaperApplyResult.h"
#include "WallpaperCacheUpkeep.h"
#include "WallpaperDownloading.h"
#include "WallpaperSource.h"

#include "Platform/Cancellation.h"
#include "ZarnPublicAPI/ZarnPublicWallpaperProviding.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {

// The one road by which a wallpaper reaches the desktop: fetches today's, a
// random or a given wallpaper at the size that suits the target, downloads its
// image into the cache, sets it on the target's displays, and reports each step.
// One change runs at a time.
//
// Lives on the main thread and is called there; the callbacks and the desktop
// run there too, so each report is delivered before the step it announces
// starts. Like any main-thread object it is re-entered while a change waits on
// the network: `isApplying` is checked and set with no suspension in between,
// which is what keeps a second change out.
//
// Cancelling a change's token cancels the fetch or the download; the change
// then ends with an `idle` report and rethrows Platform::CancelledError,
// logging nothing. Once the desktop step has begun it runs to its end.
//
// The coordinator must outlive the changes it runs (the application keeps one
// for the life of the process).
class WallpaperApplyCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isApplying READ isApplying NOTIFY isApplyingChanged)
public:
    using ActivityHandler = std::function<void(const WallpaperApplyActivity&)>;
    // The image size text to request for a target; none when it resolves to no screen.
    using TargetResolution = std::function<std::optional<QString>(const DisplayTarget&)>;

    // With `cacheUpkeep`, every change that set a picture ends by keeping
    // the downloaded pictures within its budget (before the next change can start).
    WallpaperApplyCoordinator(std::shared_ptr<ZarnPublicAPI::ZarnPublicWallpaperProviding> api,
                              std::shared_ptr<WallpaperDownloading> downloader,
                              std::shared_ptr<DesktopWallpaperApplying> desktop, TargetResolution targetResolution,
                              ActivityHandler onActivity, std::shared_ptr<const WallpaperCacheUpkeep> cacheUpkeep = nullptr,
                              QObject* parent = nullptr);

    // True while a change runs.
    bool isApplying() const { return isApplying_; }

    // Where a change for `chosen` goes: all displays on a desktop that keeps
    // one picture for all of them, else `chosen`. Changes, their log lines
    // and their books use it.
    DisplayTarget targetFor(const DisplayTarget& chosen) const;

    // Today's or a random wallpaper on `target`. Returns when at least one
    // display shows it (a partial success reports `failed` with the count of
    // failed displays and still returns). Throws WallpaperApplyError, the
    // errors of the API client, the downloader and display resolution, and
    // Platform::CancelledError, each unchanged.
    QCoro::Task<WallpaperApplyResult> apply(WallpaperSource source, DisplayTarget target,
                                            Platform::CancellationToken cancellation = {});
    // The wallpaper `wallpaperID` on `target`; `source` is what the caller
    // attributes it to. Otherwise as `apply`.
    QCoro::Task<WallpaperApplyResult> applyDirect(qint64 wallpaperID, std::optional<WallpaperSource> source,
                                                  DisplayTarget target, Platform::CancellationToken cancellation = {});

signals:
    void isApplyingChanged(bool isApplying);

private:
    // Today's, a random or one given wallpaper.
    struct Request {
        std::optional<WallpaperSource> source;
        std::optional<qint64> wallpaperID;
    };

    QCoro::Task<WallpaperApplyResult> change(Request request, DisplayTarget chosen, Platform::CancellationToken cancellation);
    template <typename Asset>
    QCoro::Task<WallpaperApplyResult> validateAndApply(Asset wallpaper, std::optional<WallpaperSource> source,
                                                       DisplayTarget target, Platform::CancellationToken cancellation);
    QCoro::Task<WallpaperApplyResult> downloadAndApply(qint64 wallpaperID, QString imageUrl, QUrl sourceURL,
                                                       std::optional<WallpaperSource> source, DisplayTarget target,
                                                       Platform::CancellationToken cancellation);
    // Reports, logs unless cancelled, and clears `isApplying`; the caller rethrows.
    void endWithFailure(const std::exception_ptr& error, const Request& request);

    void report(const WallpaperApplyActivity& activity) const;
    void setApplying(bool applying);

    const std::shared_ptr<ZarnPublicAPI::ZarnPublicWallpaperProviding> api_;
    const std::shared_ptr<WallpaperDownloading> downloader_;
    const std::shared_ptr<DesktopWallpaperApplying> desktop_;
    const TargetResolution targetResolution_;
    const ActivityHandler onActivity_;
    const std::shared_ptr<const WallpaperCacheUpkeep> cacheUpkeep_;
    bool isApplying_ = false;
};

}  // namespace ZarnKit

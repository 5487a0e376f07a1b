/*
 * Carries one wallpaper change from the request to the desktop. Both public calls build a Request
 * and enter change(), which takes the isApplying_ flag and fetches the wallpaper's record;
 * validateAndApply() checks its address, and downloadAndApply() downloads the picture, sets it and
 * runs the upkeep. The inner steps throw and leave the clean-up to change(), which hands the error
 * to endWithFailure() and rethrows it. The flag is set before the first report and cleared after
 * the last, so an activity handler that asks for another change is refused.
 */
#include "WallpaperApplyCoordinator.h"

#include "WallpaperApplyError.h"
#include "WallpaperFailureSentence.h"

#include "ZarnKit/Logging.h"

#include "ZarnPublicAPI/ZarnWallpaperAsset.h"

#include <QCoreApplication>

#include <algorithm>

namespace ZarnKit {

namespace {
// The value of `field` that every failed display has, if any.
std::optional<QString> sharedBy(const QList<DisplayApplicationOutcome>& failed,
                                std::optional<QString> DisplayApplicationOutcome::*field)
{
    // front() below needs at least one element.
    if (failed.isEmpty()) return std::nullopt;
    const std::optional<QString> first = failed.front().*field;
    // An empty text counts as no text, so the caller falls back to the next field or to a general
    // sentence.
    if (!first || first->isEmpty()) return std::nullopt;
    for (const DisplayApplicationOutcome& outcome : failed)
        if (outcome.*field != first) return std::nullopt;
    return first;
}

// What every failed display was told, when it was the same for all (one
// display, one picture for all); else the cause they share when their texts
// differ only by naming their display.
std::optional<QString> commonReason(const QList<DisplayApplicationOutcome>& failed)
{
    // For example, "A: tool missing" and "B: tool missing" differ, so the first lookup gives none;
    // if both displays have the cause "tool missing", that is returned. With different causes the
    // result is none.
    if (std::optional<QString> text = sharedBy(failed, &DisplayApplicationOutcome::errorDescription)) return text;
    return sharedBy(failed, &DisplayApplicationOutcome::errorCause);
}
}  // namespace

WallpaperApplyCoordinator::WallpaperApplyCoordinator(std::shared_ptr<ZarnPublicAPI::ZarnPublicWallpaperProviding> api,
                                                     std::shared_ptr<WallpaperDownloading> downloader,
                                                     std::shared_ptr<DesktopWallpaperApplying> desktop,
                                                     TargetResolution targetResolution, ActivityHandler onActivity,
                                                     std::shared_ptr<const WallpaperCacheUpkeep> cacheUpkeep,
                                                     QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      downloader_(std::move(downloader)),
      desktop_(std::move(desktop)),
      targetResolution_(std::move(targetResolution)),
      onActivity_(std::move(onActivity)),
      cacheUpkeep_(std::move(cacheUpkeep))
{
}

QCoro::Task<WallpaperApplyResult> WallpaperApplyCoordinator::apply(WallpaperSource source, DisplayTarget target,
                                                                   Platform::CancellationToken cancellation)
{
    // The source is always set on this road; change() dereferences it whenever there is no
    // wallpaper ID.
    return change(Request{.source = source, .wallpaperID = std::nullopt}, std::move(target), std::move(cancellation));
}

QCoro::Task<WallpaperApplyResult> WallpaperApplyCoordinator::applyDirect(qint64 wallpaperID,
                                                                         std::optional<WallpaperSource> source,
                                                                         DisplayTarget target,
                                                                         Platform::CancellationToken cancellation)
{
    // The ID alone selects the fetch. The source is only passed on to the reports and may be none.
    return change(Request{.source = source, .wallpaperID = wallpaperID}, std::move(target), std::move(cancellation));
}

// The task starts at once (QCoro tasks are eager), so the check and the set
// below happen in the caller's call, before anything can suspend.
QCoro::Task<WallpaperApplyResult> WallpaperApplyCoordinator::change(Request request, DisplayTarget chosen,
                                                                    Platform::CancellationToken cancellation)
{
    // Thrown outside the try block below, so a refused call neither reports a failure nor clears
    // the flag that belongs to the running change.
    if (isApplying_) throw WallpaperApplyError::alreadyInProgress();
    setApplying(true);

    const DisplayTarget target = targetFor(chosen);
    QString where = target.title();
    // The log names both targets when the desktop widened the choice, since the picture then also
    // reaches displays that were not chosen.
    if (target != chosen)
        where += QStringLiteral(" (the desktop sets one picture for all displays; %1 was chosen)").arg(chosen.title());
    if (request.wallpaperID) {
        clog(LogLevel::info, QStringLiteral("Applying selected wallpaper %1 to %2").arg(*request.wallpaperID).arg(where));
    } else {
        clog(LogLevel::info, QStringLiteral("Applying %1 wallpaper to %2").arg(toRaw(*request.source), where));
    }

    try {
        // The first report comes before the size is worked out and the request is sent, so an
        // error in either follows a fetching report.
        report(WallpaperApplyActivity::fetching(request.source, request.wallpaperID));
        const std::optional<QString> size = targetResolution_(target);
        WallpaperApplyResult result;
        if (request.wallpaperID) {
            auto wallpaper = co_await api_->fetchWallpaperDetail(*request.wallpaperID, size, cancellation);
            // validateAndApply() is a template, so each branch passes on whatever record type its
            // own request returned.
            result = co_await validateAndApply(std::move(wallpaper), request.source, target, cancellation);
        } else if (*request.source == WallpaperSource::today) {
            auto wallpaper = co_await api_->fetchTodayWallpaper(size, cancellation);
            result = co_await validateAndApply(std::move(wallpaper), request.source, target, cancellation);
        } else {
            auto wallpaper = co_await api_->fetchRandomWallpaper(size, cancellation);
            result = co_await validateAndApply(std::move(wallpaper), request.source, target, cancellation);
        }
        // Cleared before the result is handed over, so a caller that resumes with it can start the
        // next change at once.
        setApplying(false);
        co_return result;
    } catch (...) {
        // Runs before the rethrow, so the caller meets the error with the final report made and
        // the flag already cleared.
        endWithFailure(std::current_exception(), request);
        throw;
    }
}

template <typename Asset>
QCoro::Task<WallpaperApplyResult> WallpaperApplyCoordinator::validateAndApply(Asset wallpaper,
                                                                              std::optional<WallpaperSource> source,
                                                                              DisplayTarget target,
                                                                              Platform::CancellationToken cancellation)
{
    static_assert(ZarnPublicAPI::ZarnWallpaperAsset<Asset>);
    // A device image address that is present but unusable is not replaced by the other one.
    QString address = wallpaper.deviceImageUrl.value_or(wallpaper.imageUrl);
    // Strict mode rejects a malformed address, where the default mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid()) throw WallpaperApplyError::invalidImageURL();
    // The URL has been built from the address by now, so the text can be moved; it ends up as the
    // result's imageUrl.
    co_return co_await downloadAndApply(wallpaper.id, std::move(address), url, source, std::move(target),
                                        std::move(cancellation));
}

QCoro::Task<WallpaperApplyResult> WallpaperApplyCoordinator::downloadAndApply(qint64 wallpaperID, QString imageUrl,
                                                                              QUrl sourceURL,
                                                                              std::optional<WallpaperSource> source,
                                                                              DisplayTarget target,
                                                                              Platform::CancellationToken cancellation)
{
    report(WallpaperApplyActivity::downloading(source));
    // The last step that receives the token. The desktop call below gets none, so a later
    // cancellation does not interrupt it.
    const QUrl localURL = co_await downloader_->download(wallpaperID, sourceURL, cancellation);

    report(WallpaperApplyActivity::applying(source));
    const QList<DisplayApplicationOutcome> outcomes = co_await desktop_->apply(localURL, target);
    // Kept, the file would stand in for the right picture at every later change.
    if (std::any_of(outcomes.cbegin(), outcomes.cend(), [](const auto& outcome) { return outcome.pictureUnreadable; })) {
        // One display that cannot read the file is enough to drop it, even when others took the
        // picture.
        downloader_->discard(localURL);
        clog(LogLevel::info, QStringLiteral("Dropped the cached picture of wallpaper %1: the desktop cannot read it").arg(wallpaperID));
    }

    WallpaperApplyResult result{.wallpaperID = wallpaperID, .imageUrl = std::move(imageUrl), .outcomes = outcomes};
    // The counts decide the ending. Of three displays, three failures throw, one failure reports
    // failed but still returns the result, and none reports succeeded. With no outcomes at all, 0
    // equals 0 and the change throws.
    const QList<DisplayApplicationOutcome> failed = result.failedDisplays();
    for (const DisplayApplicationOutcome& outcome : failed) {
        // The ID fills the first marker, then the two texts go in together, so a percent sign in a
        // display's name is left as it is.
        clog(LogLevel::error, QStringLiteral("Wallpaper %1 failed on %2: %3")
                                  .arg(wallpaperID)
                                  .arg(outcome.display.name, outcome.errorDescription.value_or(QStringLiteral("unknown error"))));
    }
    // Also when there are none.
    if (failed.size() == outcomes.size()) throw WallpaperApplyError::allDisplaysFailed(commonReason(failed));

    if (!failed.isEmpty()) {
        //: Some of the chosen displays did not take the new wallpaper; %n is how many
        report(WallpaperApplyActivity::failed(
            QCoreApplication::translate("WallpaperApplyCoordinator", "Failed on %n display(s).", nullptr, int(failed.size()))));
    } else {
        clog(LogLevel::info, QStringLiteral("Wallpaper %1 applied to %2 display(s)").arg(wallpaperID).arg(outcomes.size()));
        report(WallpaperApplyActivity::succeeded());
    }
    // Reached after a partial success too, but not when every display failed, because that has
    // thrown above. The flag is still set while this is awaited, which keeps a new change from
    // starting a download during the upkeep.
    if (cacheUpkeep_) {
        QCoro::Task<> upkeep = cacheUpkeep_->afterApply(desktop_, localURL.toLocalFile());
        co_await std::move(upkeep);
    }
    co_return result;
}

DisplayTarget WallpaperApplyCoordinator::targetFor(const DisplayTarget& chosen) const { return desktop_->targetFor(chosen); }

void WallpaperApplyCoordinator::endWithFailure(const std::exception_ptr& error, const Request& request)
{
    // Rethrown only to learn its type. A cancellation ends with idle and no log line; any other
    // error falls through the empty handler to the code below.
    try {
        std::rethrow_exception(error);
    } catch (const Platform::CancelledError&) {
        report(WallpaperApplyActivity::idle());
        setApplying(false);
        return;
    } catch (...) {
    }
    const QString description = Platform::localizedDescriptionOf(error);
    const QString prefix = request.wallpaperID ? QStringLiteral("Selected wallpaper failed: ") : QStringLiteral("Apply failed: ");
    clog(LogLevel::error, prefix + description);
    // The log gets the error's own description, while the report carries the sentence made for the
    // user.
    report(WallpaperApplyActivity::failed(wallpaperFailureSentence(error)));
    // After the report, so that its handler still finds the change running. Swapping the two would
    // let the handler start a new change before this one has ended.
    setApplying(false);
}

void WallpaperApplyCoordinator::report(const WallpaperApplyActivity& activity) const
{
    if (onActivity_) onActivity_(activity);
}

void WallpaperApplyCoordinator::setApplying(bool applying)
{
    // The signal marks real transitions only, and the field is set before it is sent, so a slot
    // that reads isApplying() gets the new value.
    if (isApplying_ == applying) return;
    isApplying_ = applying;
    emit isApplyingChanged(applying);
}

}  // namespace ZarnKit

#include "moc_WallpaperApplyCoordinator.cpp"

#include "DesktopWallpaperService.h"

#include <QCoreApplication>

#include <stdexcept>

namespace ZarnKit {

namespace {

using Reach = Platform::DesktopBackendError::Reach;

// How a set on one screen ended.
struct SetResult {
    std::optional<QString> error;  // none when it worked, else what the user is shown
    std::optional<QString> cause;  // the error without the display's name
    bool pictureUnreadable = false;
    Reach reach = Reach::display;
};

SetResult failure(const std::exception_ptr& error)
{
    SetResult result;
    result.error = Platform::localizedDescriptionOf(error);
    result.cause = result.error;
    try {
        std::rethrow_exception(error);
    } catch (const Platform::DesktopBackendError& backendError) {
        result.cause = backendError.cause();
        result.reach = backendError.reach();
        result.pictureUnreadable = dynamic_cast<const Platform::UnreadablePictureError*>(&backendError) != nullptr;
    } catch (...) {
    }
    return result;
}

// Reads the screen's options and sets the picture keeping them. A screen
// whose options cannot be read is left alone: setting it anyway could reset
// the user's scaling.
QCoro::Task<SetResult> setOn(std::shared_ptr<Platform::DesktopBackend> backend, Platform::DesktopScreen screen,
                             QString filePath)
{
    try {
        Platform::DesktopPicture current = co_await backend->currentPicture(screen);
        co_await backend->setPicture(screen, filePath, std::move(current));
    } catch (...) {
        co_return failure(std::current_exception());
    }
    co_return SetResult{};
}

DisplayApplicationOutcome outcomeOf(const ResolvedDisplay& display, const SetResult& result)
{
    return {.display = display.descriptor, .errorDescription = result.error, .pictureUnreadable = result.pictureUnreadable,
            .errorCause = result.cause};
}

}  // namespace

DesktopWallpaperService::DesktopWallpaperService(std::shared_ptr<Platform::DesktopBackend> backend,
                                                 std::shared_ptr<const DisplayResolving> displays)
    : backend_(std::move(backend)), displays_(std::move(displays))
{
    if (!backend_ || !displays_) throw std::invalid_argument("DesktopWallpaperService needs a backend and a resolver");
}

Platform::DesktopScreen DesktopWallpaperService::desktopScreen(const ResolvedDisplay& resolved)
{
    const Platform::Screen& screen = resolved.screen;
    const QSizeF pixels = screen.pixelSize();
    return {
        .index = resolved.index,
        .connector = screen.connector,
        .geometry = QRect(screen.frame.topLeft().toPoint(), QSize(qRound(pixels.width()), qRound(pixels.height()))),
    };
}

DisplayTarget DesktopWallpaperService::targetFor(const DisplayTarget& chosen) const
{
    return backend_->scope() == Platform::DesktopBackend::Scope::allScreens ? DisplayTarget::allDisplays() : chosen;
}

QCoro::Task<QList<DisplayApplicationOutcome>> DesktopWallpaperService::apply(QUrl localURL, DisplayTarget target)
{
    const auto backend = backend_;
    // Throws before anything changes.
    const QList<ResolvedDisplay> resolved = displays_->resolve(targetFor(target));
    const QString filePath = localURL.toLocalFile();

    QList<DisplayApplicationOutcome> outcomes;
    if (resolved.isEmpty()) co_return outcomes;

    if (backend->scope() == Platform::DesktopBackend::Scope::allScreens) {
        // One picture for every monitor: the first screen's options are the desktop's.
        const SetResult result = co_await setOn(backend, desktopScreen(resolved.front()), filePath);
        for (const ResolvedDisplay& display : resolved) outcomes.push_back(outcomeOf(display, result));
        co_return outcomes;
    }

    // One screen after the other: a failure is that screen's outcome, the
    // next one still gets its turn. When the desktop itself failed (its
    // shell is not running, or did not answer) the screens left fail at once
    // with that cause, instead of each waiting out a time-out of its own.
    std::optional<SetResult> desktopFailure;
    QString failedFirst;
    for (const ResolvedDisplay& display : resolved) {
        if (desktopFailure) {
            SetResult skipped = *desktopFailure;
            //: A display that was not asked because the desktop had failed on another; %1 names that display, %2 the cause
            skipped.error = QCoreApplication::translate("ZarnKit::DesktopWallpaperService", "Not tried after %1 failed: %2")
                                .arg(failedFirst, *skipped.cause);
            outcomes.push_back(outcomeOf(display, skipped));
            continue;
        }
        const SetResult result = co_await setOn(backend, desktopScreen(display), filePath);
        outcomes.push_back(outcomeOf(display, result));
        if (result.error && result.reach == Reach::desktop) {
            desktopFailure = result;
            failedFirst = display.descriptor.name;
        }
    }
    co_return outcomes;
}

QCoro::Task<std::optional<QStringList>> DesktopWallpaperService::shownPictures()
{
    const auto backend = backend_;
    QList<ResolvedDisplay> resolved;
    try {
        resolved = displays_->resolve(DisplayTarget::allDisplays());
    } catch (...) {
        co_return std::nullopt;
    }
    if (resolved.isEmpty()) co_return std::nullopt;
    // One picture for every monitor: the first screen tells it.
    if (backend->scope() == Platform::DesktopBackend::Scope::allScreens) resolved = {resolved.front()};

    QStringList files;
    for (const ResolvedDisplay& display : resolved) {
        try {
            const Platform::DesktopPicture picture = co_await backend->currentPicture(desktopScreen(display));
            files << picture.filePath;
        } catch (...) {
            co_return std::nullopt;
        }
    }
    co_return files;
}

}  // namespace ZarnKit

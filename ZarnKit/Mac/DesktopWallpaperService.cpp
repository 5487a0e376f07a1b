#include "DesktopWallpaperService.h"

#include <stdexcept>

namespace ZarnKit {

namespace {

// How a set on one screen ended.
struct SetResult {
    std::optional<QString> error;  // none when it worked, else what the user is shown
    bool pictureUnreadable = false;
};

// Reads the screen's options and sets the picture keeping them. A screen
// whose options cannot be read is left alone: setting it anyway could reset
// the user's scaling.
QCoro::Task<SetResult> setOn(std::shared_ptr<Platform::DesktopBackend> backend, Platform::DesktopScreen screen,
                             QString filePath)
{
    try {
        Platform::DesktopPicture current = co_await backend->currentPicture(screen);
        co_await backend->setPicture(screen, filePath, std::move(current));
    } catch (const Platform::UnreadablePictureError&) {
        co_return SetResult{Platform::localizedDescriptionOf(std::current_exception()), true};
    } catch (...) {
        co_return SetResult{Platform::localizedDescriptionOf(std::current_exception()), false};
    }
    co_return SetResult{};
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

QCoro::Task<QList<DisplayApplicationOutcome>> DesktopWallpaperService::apply(QUrl localURL, DisplayTarget target)
{
    const auto backend = backend_;
    // Throws before anything changes.
    const QList<ResolvedDisplay> resolved = displays_->resolve(target);
    const QString filePath = localURL.toLocalFile();

    QList<DisplayApplicationOutcome> outcomes;
    if (resolved.isEmpty()) co_return outcomes;

    if (backend->scope() == Platform::DesktopBackend::Scope::allScreens) {
        // One picture for every monitor: the first screen's options are the desktop's.
        const SetResult result = co_await setOn(backend, desktopScreen(resolved.front()), filePath);
        for (const ResolvedDisplay& display : resolved)
            outcomes.push_back({display.descriptor, result.error, result.pictureUnreadable});
        co_return outcomes;
    }

    // One screen after the other: a failure is that screen's outcome, the next one still gets its turn.
    for (const ResolvedDisplay& display : resolved) {
        SetResult result = co_await setOn(backend, desktopScreen(display), filePath);
        outcomes.push_back({display.descriptor, std::move(result.error), result.pictureUnreadable});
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

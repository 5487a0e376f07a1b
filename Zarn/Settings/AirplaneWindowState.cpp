/*
 * Loads wallpapers through a replaceable fetch function and announces changes of the result and of
 * the loading flag. Each load raises the flag, awaits the fetch, then applies or logs the outcome;
 * the setters emit only on a real change.
 */
#include "AirplaneWindowState.h"

#include "ZarnKit/Logging.h"
#include "ZarnKit/Wallpaper/WindowShadeManager.h"

#include "Platform/Error.h"

#include <QPointer>

#include <exception>

namespace Zarn {

namespace {

QCoro::Task<std::optional<ZarnPublicAPI::ZarnWallpaper>> fetchFromSharedSupply()
{
    return ZarnKit::WindowShadeManager::shared().fetchWallpaper();
}

}  // namespace

AirplaneWindowState::AirplaneWindowState(QObject* parent) : AirplaneWindowState(&fetchFromSharedSupply, parent) {}

AirplaneWindowState::AirplaneWindowState(Fetch fetch, QObject* parent) : QObject(parent), fetch_(std::move(fetch)) {}

QCoro::Task<> AirplaneWindowState::loadWallpaper()
{
    // The object can be destroyed during the await, so afterwards members are reached only through
    // this guarded pointer.
    QPointer<AirplaneWindowState> self(this);
    setIsLoading(true);
    // A copy: the state may go while the fetch runs.
    const Fetch fetch = fetch_;
    std::optional<ZarnPublicAPI::ZarnWallpaper> wallpaper;
    std::exception_ptr failure;
    try {
        // The call itself is inside the try, so an exception thrown before the first suspension is
        // caught like a later one.
        wallpaper = co_await fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        ZarnKit::clogAt(ZarnKit::LogLevel::error,
                        QStringLiteral("Failed to fetch window shade wallpaper: ") + Platform::localizedDescriptionOf(failure),
                        QString::fromUtf8(__FILE__), QStringLiteral("loadWallpaper()"), __LINE__);
    }
    if (!self) co_return;
    // The wallpaper is set before the flag drops, so a listener to isLoadingChanged already sees
    // the new result.
    if (!failure) self->setWallpaper(std::move(wallpaper));
    self->setIsLoading(false);
}

void AirplaneWindowState::setWallpaper(std::optional<ZarnPublicAPI::ZarnWallpaper> value)
{
    // An equal wallpaper emits nothing, so the window keeps its present view.
    if (wallpaper_ == value) return;
    wallpaper_ = std::move(value);
    emit wallpaperChanged();
}

void AirplaneWindowState::setIsLoading(bool value)
{
    if (isLoading_ == value) return;
    isLoading_ = value;
    emit isLoadingChanged();
}

}  // namespace Zarn

#include "moc_AirplaneWindowState.cpp"

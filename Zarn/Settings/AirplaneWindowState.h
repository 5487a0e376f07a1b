#pragma once

#include "ZarnPublicAPI/ZarnWallpaper.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace Zarn {

// The window-shade preview's model: the wallpaper behind the shade, and the
// loading of the next one from the window-shade supply. Main thread.
class AirplaneWindowState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    // The next wallpaper of the supply; throws on failure.
    using Fetch = std::function<QCoro::Task<std::optional<ZarnPublicAPI::ZarnWallpaper>>()>;

    // Over WindowShadeManager::shared().
    explicit AirplaneWindowState(QObject* parent = nullptr);
    explicit AirplaneWindowState(Fetch fetch, QObject* parent = nullptr);

    const std::optional<ZarnPublicAPI::ZarnWallpaper>& wallpaper() const { return wallpaper_; }
    bool isLoading() const { return isLoading_; }

    // Fetches the next wallpaper: a result (absent too) replaces the current
    // one; a failure is logged and keeps it. Loads may overlap: each result
    // is applied as it arrives. Never throws.
    QCoro::Task<> loadWallpaper();

signals:
    void wallpaperChanged();
    void isLoadingChanged();

private:
    void setWallpaper(std::optional<ZarnPublicAPI::ZarnWallpaper> value);
    void setIsLoading(bool value);

    Fetch fetch_;
    std::optional<ZarnPublicAPI::ZarnWallpaper> wallpaper_;
    bool isLoading_ = false;
};

}  // namespace Zarn

#pragma once

#include <QString>

#include <concepts>
#include <optional>

namespace ZarnPublicAPI {

// What the wallpaper engine needs of a wallpaper record to download and set it:
// `deviceImageUrl` when present, `imageUrl` otherwise.
template <typename T>
concept ZarnWallpaperAsset = requires(const T& asset) {
    { asset.id } -> std::convertible_to<qint64>;
    { asset.imageUrl } -> std::convertible_to<QString>;
    { asset.deviceImageUrl } -> std::convertible_to<std::optional<QString>>;
};

}  // namespace ZarnPublicAPI

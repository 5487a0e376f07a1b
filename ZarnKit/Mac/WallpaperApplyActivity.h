#pragma once

#include "WallpaperSource.h"

#include <QString>

#include <optional>
#include <variant>

namespace ZarnKit {

// What the apply coordinator is doing, as its progress reports tell it.
class WallpaperApplyActivity {
public:
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Fetching {
        std::optional<WallpaperSource> source;
        std::optional<qint64> wallpaperID;  // set only when one given wallpaper is fetched
        friend bool operator==(const Fetching&, const Fetching&) = default;
    };
    struct Downloading {
        std::optional<WallpaperSource> source;
        friend bool operator==(const Downloading&, const Downloading&) = default;
    };
    struct Applying {
        std::optional<WallpaperSource> source;
        friend bool operator==(const Applying&, const Applying&) = default;
    };
    struct Succeeded {
        friend bool operator==(const Succeeded&, const Succeeded&) = default;
    };
    struct Failed {
        QString message;  // what the user is shown
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Value = std::variant<Idle, Fetching, Downloading, Applying, Succeeded, Failed>;

    WallpaperApplyActivity() = default;  // idle

    static WallpaperApplyActivity idle() { return WallpaperApplyActivity(Idle{}); }
    static WallpaperApplyActivity fetching(std::optional<WallpaperSource> source, std::optional<qint64> wallpaperID = std::nullopt)
    {
        return WallpaperApplyActivity(Fetching{source, wallpaperID});
    }
    static WallpaperApplyActivity downloading(std::optional<WallpaperSource> source) { return WallpaperApplyActivity(Downloading{source}); }
    static WallpaperApplyActivity applying(std::optional<WallpaperSource> source) { return WallpaperApplyActivity(Applying{source}); }
    static WallpaperApplyActivity succeeded() { return WallpaperApplyActivity(Succeeded{}); }
    static WallpaperApplyActivity failed(QString message) { return WallpaperApplyActivity(Failed{std::move(message)}); }

    const Value& value() const { return value_; }

    // Fetching, downloading or applying.
    bool isInProgress() const;
    // The source of fetching, downloading and applying; none for the others.
    std::optional<WallpaperSource> source() const;

    // For logs and test failures, e.g. "fetching(today, wallpaperID: nil)".
    QString describe() const;

    friend bool operator==(const WallpaperApplyActivity&, const WallpaperApplyActivity&) = default;

private:
    explicit WallpaperApplyActivity(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace ZarnKit

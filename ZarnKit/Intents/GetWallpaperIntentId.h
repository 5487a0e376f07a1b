#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace ZarnKit {

// Which wallpaper a "get wallpaper" shortcut action asks for, and its text
// form: "today", "favorites", "random", "random.<tag>" or a wallpaper id.
class GetWallpaperIntentId {
public:
    struct Random {
        std::optional<QString> tagName;
        friend bool operator==(const Random&, const Random&) = default;
    };
    struct Id {
        qint64 value = 0;
        friend bool operator==(const Id&, const Id&) = default;
    };
    struct Today {
        friend bool operator==(const Today&, const Today&) = default;
    };
    struct Favorites {
        friend bool operator==(const Favorites&, const Favorites&) = default;
    };
    using Value = std::variant<Random, Id, Today, Favorites>;

    static GetWallpaperIntentId random(std::optional<QString> tagName = std::nullopt) { return {Random{std::move(tagName)}}; }
    static GetWallpaperIntentId id(qint64 value) { return {Id{value}}; }
    static GetWallpaperIntentId today() { return {Today{}}; }
    static GetWallpaperIntentId favorites() { return {Favorites{}}; }

    const Value& value() const { return value_; }

    QString raw() const;
    // Reads every text raw() writes: the three names (exactly, case
    // included), "random." followed by a tag (the text after the first dot,
    // which may itself hold dots or be empty), or a base-10 64-bit integer
    // (an optional sign, ASCII digits, nothing else). Throws
    // IntentsError::invalidParameter with the whole text otherwise.
    static GetWallpaperIntentId fromRaw(const QString& raw);

    friend bool operator==(const GetWallpaperIntentId&, const GetWallpaperIntentId&) = default;

private:
    GetWallpaperIntentId(Value value) : value_(std::move(value)) {}
    Value value_;
};

// The text of a base-10 64-bit integer as Swift's Int(_:) reads it; absent
// for anything else.
std::optional<qint64> parseDecimalInteger(const QString& text);

}  // namespace ZarnKit

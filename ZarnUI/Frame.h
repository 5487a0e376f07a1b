#pragma once

#include "RetroShellColor.h"

#include <QImage>
#include <QSizeF>
#include <QUrl>

#include <optional>

namespace ZarnUI {

// A frame style for showing a wallpaper as a widget, with its overlay,
// placeholder and layout numbers. The retro shell's colour changes none of them.
class Frame {
public:
    enum class Style { retroShell, porthole, photoFrame, dark, oceanWindow };

    static Frame retroShell(RetroShellColor color) { return Frame(Style::retroShell, color); }
    static Frame porthole() { return Frame(Style::porthole); }
    static Frame photoFrame() { return Frame(Style::photoFrame); }
    static Frame dark() { return Frame(Style::dark); }
    static Frame oceanWindow() { return Frame(Style::oceanWindow); }

    Style style() const { return style_; }
    // Set for the retro shell only.
    std::optional<RetroShellColor> retroShellColor() const { return color_; }

    // The image drawn over the wallpaper: "PortholeSmallDark" and
    // "FrameSmallDark" of the view kit's resources; none for the other styles.
    std::optional<QImage> frameImage() const;
    // The resource name of the overlay, empty when there is none.
    QString frameImageName() const;
    // The address of the style's placeholder JPEG among the view kit's resources.
    QUrl placeholderImageURL() const;
    // The placeholder read from there; an empty image when it cannot be read.
    QImage placeholderImage() const;
    qint64 placeholderWallpaperID() const;
    QSizeF previewSize() const;
    double contentPadding() const;
    // How far the wallpaper stays inside the display size on every edge.
    double padding() const;

    friend bool operator==(const Frame&, const Frame&) = default;

private:
    explicit Frame(Style style, std::optional<RetroShellColor> color = std::nullopt) : style_(style), color_(color) {}

    Style style_;
    std::optional<RetroShellColor> color_;
};

}  // namespace ZarnUI

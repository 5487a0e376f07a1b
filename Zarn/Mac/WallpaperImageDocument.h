#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace Zarn {

// A wallpaper's picture as the bytes of a JPEG file.
struct WallpaperImageDocument {
    static constexpr int kQuality = 90;

    QByteArray data;

    // `image` as JPEG at quality 90; none when there is no picture or it
    // cannot be encoded. Slow for a full-size picture: not on the GUI thread.
    static std::optional<WallpaperImageDocument> fromImage(const QImage& image);
    // The path the file is written to: `chosenPath`, with ".jpg" when its name
    // has no extension.
    static QString savedPath(const QString& chosenPath);
    // Replaces the file at `path` whole, or leaves what was there; the
    // reason of a failure. Blocks: not on the GUI thread.
    std::optional<QString> write(const QString& path) const;
};

}  // namespace Zarn

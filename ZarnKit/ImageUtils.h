#pragma once

#include <QImage>
#include <QSizeF>
#include <QUrl>

#include <optional>

namespace ZarnKit {

struct ImageUtils {
    ImageUtils() = delete;

    // Decodes the image file at `fileUrl` upright (its orientation tag
    // applied) with its longer side at most the longer side of `pointSize`
    // times `scale` pixels, never enlarged. The image's size in points is
    // its pixel size. Absent for a missing or undecodable file.
    static std::optional<QImage> downsample(const QUrl& fileUrl, const QSizeF& pointSize, double scale);
};

}  // namespace ZarnKit

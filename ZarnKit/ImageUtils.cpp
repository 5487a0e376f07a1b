#include "ImageUtils.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace ZarnKit {

std::optional<QImage> ImageUtils::downsample(const QUrl& fileUrl, const QSizeF& pointSize, double scale)
{
    if (!fileUrl.isLocalFile()) return std::nullopt;
    QImageReader reader(fileUrl.toLocalFile());
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!reader.canRead() || stored.isEmpty()) return std::nullopt;

    // Whole pixels; also refuses NaN, which would make the conversions below undefined.
    const double maxPixelSize = std::floor(std::max(pointSize.width(), pointSize.height()) * scale);
    if (!(maxPixelSize >= 1)) return std::nullopt;

    const int longSide = std::max(stored.width(), stored.height());
    if (longSide > maxPixelSize) {
        // The scaled size is in the file's stored orientation; the transform follows.
        const double factor = maxPixelSize / longSide;
        const auto scaled = [factor](int side) { return std::max(1, static_cast<int>(std::lround(side * factor))); };
        reader.setScaledSize(QSize(scaled(stored.width()), scaled(stored.height())));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(1);
    return image;
}

}  // namespace ZarnKit

/*
 * Creates the network session and its disk cache together on first use.
 */
#include "ImageCache.h"

#include "AppPaths.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>

namespace Platform {

ImageCache& ImageCache::defaultCache()
{
    // Never deleted, so no network object is destroyed during static destruction, after the
    // application object is gone.
    static ImageCache* const cache = new ImageCache;
    return *cache;
}

ImageCache::ImageCache() = default;
// Defined here because unique_ptr needs the complete QNetworkAccessManager type to delete it.
ImageCache::~ImageCache() = default;

QNetworkAccessManager& ImageCache::network()
{
    if (!network_) {
        network_ = std::make_unique<QNetworkAccessManager>();
        diskCache_ = new QNetworkDiskCache(network_.get());
        diskCache_->setCacheDirectory(AppPaths::cachesFolder() + QStringLiteral("/ImageCache"));
        diskCache_->setMaximumCacheSize(diskSizeLimit_);
        network_->setCache(diskCache_);
    }
    return *network_;
}

void ImageCache::setDiskSizeLimit(qint64 bytes)
{
    // Remembered so that a limit set before the first network() call applies too.
    diskSizeLimit_ = bytes;
    if (diskCache_) diskCache_->setMaximumCacheSize(bytes);
}

}  // namespace Platform

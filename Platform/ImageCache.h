#pragma once

#include <QtGlobal>

#include <memory>

class QNetworkAccessManager;
class QNetworkDiskCache;

namespace Platform {

// The picture loading layer's default cache: one network session for the
// screens' remote pictures, whose answers are kept on disk in the caches
// folder ("ImageCache"). Main thread only.
class ImageCache {
public:
    // What the disk holds unless the program sets a limit.
    static constexpr qint64 kDefaultDiskSizeLimit = 50 * 1024 * 1024;

    static ImageCache& defaultCache();

    // The session that loads remote pictures through the disk cache.
    QNetworkAccessManager& network();

    qint64 diskSizeLimit() const { return diskSizeLimit_; }
    // Replaces only the size limit; the folder and the cached pictures stay.
    void setDiskSizeLimit(qint64 bytes);

    ImageCache();
    ~ImageCache();

private:
    qint64 diskSizeLimit_ = kDefaultDiskSizeLimit;
    std::unique_ptr<QNetworkAccessManager> network_;
    QNetworkDiskCache* diskCache_ = nullptr;  // owned by network_
};

}  // namespace Platform

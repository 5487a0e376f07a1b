#pragma once

#include "ZarnKit/ZarnRemoteResource.h"

#include "Platform/Error.h"
#include "Platform/SharedTask.h"
#include "Platform/TransferSlots.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace Platform::ObjectCache {
class HybridStorage;
}

namespace ZarnKit {

enum class ImagePipelineFailure { unsupportedURL, requestFailed, badStatus, notAnImage, tooLarge, storageUnavailable };

class ImagePipelineError : public Platform::KindedError<ImagePipelineFailure> {
public:
    using Kind = ImagePipelineFailure;
    using KindedError::KindedError;
    QString describe() const override;
    QString localizedDescription() const override;
};

// Remote pictures for the screens: one retrieval per picture in flight, a
// memory cache of decoded pictures in front of a disk cache of the fetched
// bytes, decoding off the GUI thread.
//
// Pictures are keyed by `ZarnRemoteResource::cacheKey()`, so addresses that
// differ only in "sign" share one entry. Disk entries are files named by the
// SHA-256 of that key (`Platform::ObjectCache::HybridStorage`) under the
// caches folder's "Images"; only bytes that decode as a picture are kept.
// Only an answer of 200 to 299 with an image type is read, never more of it
// than the limit of what was asked for, and the body is held as it arrives,
// so that what a retrieval holds stays within that limit. The
// memory cache is keyed by cache key and decoded size: a thumbnail asks for
// the pixel size it fills and the decoder reads only that much (a JPEG is
// scaled down while it is decoded). Only http and https addresses are
// fetched. Main thread only, apart from its workers.
class ImagePipeline : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultDiskSizeLimit = 50 * 1024 * 1024;
    static constexpr qint64 kMemoryCostLimitKiB = 100 * 1024;
    // The most a picture may be, refused while it arrives: asked for at full
    // size (the detail page), and for a thumbnail (asked for at a pixel size,
    // where even a wallpaper's 8K JPEG fits).
    static constexpr qint64 kLargestBody = 64 * 1024 * 1024;
    static constexpr qint64 kLargestThumbnail = 16 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30'000;

    struct Options {
        // Absent: "Images" in the application's caches folder.
        std::optional<QString> cacheDirectory;
        qint64 diskSizeLimit = kDefaultDiskSizeLimit;
    };

    // The process's pipeline, made on first use on the main thread.
    static ImagePipeline& shared();

    explicit ImagePipeline(QObject* parent = nullptr);
    explicit ImagePipeline(Options options, QObject* parent = nullptr);
    ~ImagePipeline() override;

    // The picture of `resource`, decoded to fill `pixelSize` (device pixels,
    // aspect kept, never enlarged; empty: full size). Throws
    // ImagePipelineError. Every waiter of one picture shares one retrieval;
    // a waiter that goes away does not stop it.
    QCoro::Task<QImage> retrieveImage(ZarnRemoteResource resource, QSize pixelSize = {});
    // What the memory cache holds for the same arguments, without waiting.
    std::optional<QImage> cachedImage(const ZarnRemoteResource& resource, QSize pixelSize = {}) const;

    qint64 diskSizeLimit() const;
    // Replaces only the limit; the folder and the pictures on disk stay.
    void setDiskSizeLimit(qint64 bytes);
    QString diskFolder() const;

    // Bytes of the disk cache's files; throws ImagePipelineError when the
    // folder cannot be used.
    QCoro::Task<qint64> diskStorageSize();
    // Empties the disk cache (and the memory cache: a cleared cache shows
    // nothing old).
    QCoro::Task<> clearDiskCache();
    void clearMemoryCache();

    // The size a picture is decoded at to fill `target` (both in pixels).
    static QSize decodedSize(QSize original, QSize target);
    // Decodes `bytes`, reading only what filling `pixelSize` needs.
    static QImage decode(const QByteArray& bytes, QSize pixelSize);

signals:
    // A retrieval ended, with a picture or without.
    void retrievalFinished(const QString& cacheKey, bool succeeded);

private:
    QCoro::Task<QImage> retrieve(ZarnRemoteResource resource, QSize pixelSize, QString memoryKey);
    QCoro::Task<QByteArray> fetchBytes(ZarnRemoteResource resource, qint64 limit);
    QCoro::Task<QByteArray> download(QUrl url, qint64 limit);
    std::shared_ptr<Platform::ObjectCache::HybridStorage> storage();
    QNetworkAccessManager& network();

    static QString memoryKey(const QString& cacheKey, QSize pixelSize);

    Options options_;
    std::shared_ptr<Platform::ObjectCache::HybridStorage> storage_;
    std::unique_ptr<QNetworkAccessManager> network_;
    // Downloads wait here, not in the network manager's queue, so that their deadlines start when they are sent.
    Platform::TransferSlots transfers_;
    QCache<QString, QImage> memory_;
    QHash<QString, Platform::SharedTask<QImage>> decoding_;    // by memory key
    struct Fetch {
        Platform::SharedTask<QByteArray> bytes;
        qint64 limit = 0;  // of the body
    };
    QHash<QString, Fetch> fetching_;  // by cache key, the one of the largest limit
};

}  // namespace ZarnKit

/*
 * Loads remote pictures through a memory cache, a disk cache and the network, and returns them
 * decoded at the size asked for. `retrieveImage()` answers from `memory_` or joins a retrieval in
 * `decoding_`, keyed by size and cache key. `retrieve()` joins or starts a byte fetch in
 * `fetching_`, keyed by cache key alone, so several sizes can share one download. `fetchBytes()`
 * tries the disk before `download()`. Disk access, checks and decoding run on workers.
 */
#include "ImagePipeline.h"

#include "ZarnKit/Logging.h"
#include "ZarnKit/Mac/ImageFileDownload.h"

#include "Platform/AppPaths.h"
#include "Platform/BoundedReplyBody.h"
#include "Platform/ObjectCache.h"
#include "Platform/PictureLimits.h"
#include "Platform/RedirectLoop.h"
#include "Platform/TransferDeadlines.h"
#include "Platform/WorkerTask.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace ZarnKit {

using Platform::ObjectCache::HybridStorage;

namespace {

// Names the storage and the last part of `diskFolder()`, so both change together.
const QString kStorageName = QStringLiteral("Images");

bool isWebURL(const QUrl& url)
{
    // QUrl turns schemes into lower case, so these two comparisons also cover an address written
    // with capitals.
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Why the bytes are no picture to keep; empty when they decode as one.
QString pictureProblem(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return Platform::verifyPicture(buffer).problem;
}

// Only a picture's body is read.
bool isImageAnswer(const QNetworkReply& reply) { return ImageAnswer::of(reply).isImageType(); }

// The address without what may carry secrets, for log lines.
QString loggable(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

}  // namespace

QString ImagePipelineError::describe() const
{
    QString name;
    switch (kind()) {
    case Kind::unsupportedURL: name = QStringLiteral("unsupportedURL"); break;
    case Kind::requestFailed: name = QStringLiteral("requestFailed"); break;
    case Kind::badStatus: name = QStringLiteral("badStatus"); break;
    case Kind::notAnImage: name = QStringLiteral("notAnImage"); break;
    case Kind::tooLarge: name = QStringLiteral("tooLarge"); break;
    case Kind::storageUnavailable: name = QStringLiteral("storageUnavailable"); break;
    }
    // A status of 404 reads "badStatus(404)"; without a detail only the name is left.
    return detail().isEmpty() ? name : name + QStringLiteral("(") + detail() + QStringLiteral(")");
}

QString ImagePipelineError::localizedDescription() const
{
    switch (kind()) {
    case Kind::unsupportedURL: return QObject::tr("The image address is not supported.");
    case Kind::requestFailed:
    case Kind::badStatus: return QObject::tr("The image could not be downloaded.");
    case Kind::notAnImage: return QObject::tr("The downloaded file is not an image.");
    case Kind::tooLarge: return QObject::tr("The image is too large.");
    case Kind::storageUnavailable: return QObject::tr("The image cache cannot be used.");
    }
    return describe();
}

ImagePipeline& ImagePipeline::shared()
{
    // Allocated and never deleted, so its destructor does not run during static destruction, when
    // the application object is already gone.
    static ImagePipeline* const pipeline = new ImagePipeline;
    return *pipeline;
}

ImagePipeline::ImagePipeline(QObject* parent) : ImagePipeline(Options{}, parent) {}

ImagePipeline::ImagePipeline(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    // The limit is in KiB, so the cost given with each insert has to be in KiB too.
    memory_.setMaxCost(kMemoryCostLimitKiB);
}

ImagePipeline::~ImagePipeline() = default;

std::shared_ptr<HybridStorage> ImagePipeline::storage()
{
    // Made on first use. If the constructor throws, `storage_` stays empty and the next call tries
    // again. Callers get a shared pointer, so a worker still using the storage keeps it alive
    // after the pipeline is gone.
    if (!storage_) {
        // Only the decoded pictures are worth memory; the byte layer keeps one entry.
        storage_ = std::make_shared<HybridStorage>(
            Platform::ObjectCache::DiskConfig{.name = kStorageName, .maxSize = options_.diskSizeLimit,
                                              .directory = options_.cacheDirectory},
            Platform::ObjectCache::MemoryConfig{.countLimit = 1});
    }
    return storage_;
}

QNetworkAccessManager& ImagePipeline::network()
{
    // A network manager belongs to the thread that creates it, which here is the thread of the
    // first download.
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    return *network_;
}

qint64 ImagePipeline::diskSizeLimit() const { return options_.diskSizeLimit; }

void ImagePipeline::setDiskSizeLimit(qint64 bytes)
{
    // Kept in the options as well, for a storage that has not been made yet.
    options_.diskSizeLimit = bytes;
    if (storage_) storage_->setMaxSize(bytes);
}

QString ImagePipeline::diskFolder() const
{
    const QString parent = options_.cacheDirectory.value_or(Platform::AppPaths::cachesFolder());
    return parent + QLatin1Char('/') + kStorageName;
}

QString ImagePipeline::memoryKey(const QString& cacheKey, QSize pixelSize)
{
    // A size of 200 by 100 and the key "k" give "200x100@k". An empty size means the full picture
    // and uses "k" itself, so each size has its own entry.
    return pixelSize.isEmpty() ? cacheKey
                               : QStringLiteral("%1x%2@").arg(pixelSize.width()).arg(pixelSize.height()) + cacheKey;
}

QSize ImagePipeline::decodedSize(QSize original, QSize target)
{
    if (!original.isValid() || target.isEmpty()) return original;
    if (original.width() <= target.width() || original.height() <= target.height()) return original;
    // The result covers the target instead of fitting inside it: 4000x3000 for a target of 400x400
    // becomes 533x400. If either side is already within the target, as with 4000x300, the original
    // size stays, because covering would mean enlarging.
    return original.scaled(target, Qt::KeepAspectRatioByExpanding);
}

QImage ImagePipeline::decode(const QByteArray& bytes, QSize pixelSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    // A picture that declares more pixels than the limit is not decoded at all.
    const Platform::PictureCheck picture = Platform::checkPicture(buffer);
    if (!picture) return {};
    QImageReader reader(&buffer, picture.header->format);
    // The reader scales first and turns afterwards, so a picture whose tag asks for a quarter turn
    // comes out with the sides of `wanted` swapped.
    reader.setAutoTransform(true);
    const QSize original = picture.header->size;
    const QSize wanted = decodedSize(original, pixelSize);
    // The JPEG reader scales while it decodes, which is what makes thumbnails cheap.
    if (wanted != original) reader.setScaledSize(wanted);
    return reader.read();
}

std::optional<QImage> ImagePipeline::cachedImage(const ZarnRemoteResource& resource, QSize pixelSize) const
{
    if (const QImage* image = memory_.object(memoryKey(resource.cacheKey(), pixelSize))) return *image;
    return std::nullopt;
}

// The resource is taken by value because the coroutine may outlive the caller's object while it
// waits.
QCoro::Task<QImage> ImagePipeline::retrieveImage(ZarnRemoteResource resource, QSize pixelSize)
{
    const QString key = memoryKey(resource.cacheKey(), pixelSize);
    if (const QImage* image = memory_.object(key)) {
        // Copied because the cache owns the object behind the pointer and may delete it at a later
        // insert. The copy shares its pixels.
        QImage cached = *image;
        co_return cached;
    }
    Platform::SharedTask<QImage> running = decoding_.value(key);
    if (!running.isValid()) {
        // QCoro tasks start as soon as they are called, so `retrieve()` may already have finished
        // and removed its key. Inserting it after that would leave an entry that nothing removes.
        QCoro::Task<QImage> work = retrieve(resource, pixelSize, key);
        running = Platform::SharedTask<QImage>(std::move(work));
        // A retrieval that ended before its first wait needs no entry.
        if (!running.isFinished()) decoding_.insert(key, running);
    }
    QCoro::Task<QImage> waiting = running.result();
    QImage image = co_await std::move(waiting);
    co_return image;
}

QCoro::Task<QImage> ImagePipeline::retrieve(ZarnRemoteResource resource, QSize pixelSize, QString memoryKey)
{
    // The pipeline may be destroyed during any wait below, so its members are touched after a wait
    // only when `self` is still set.
    QPointer<ImagePipeline> self(this);
    const QString cacheKey = resource.cacheKey();
    const qint64 limit = pixelSize.isEmpty() ? kLargestBody : kLargestThumbnail;
    Fetch fetch = fetching_.value(cacheKey);
    // Only this fetch's entry: a larger one may have taken its place.
    const auto forgetFetch = [this, &cacheKey, &fetch] {
        if (fetching_.value(cacheKey).limit == fetch.limit) fetching_.remove(cacheKey);
    };
    QImage image;
    std::exception_ptr failure;
    try {
        // A fetch under way serves every ask within its limit; a full-size
        // ask does not wait on one that a thumbnail's limit bounds.
        if (!fetch.bytes.isValid() || fetch.limit < limit) {
            QCoro::Task<QByteArray> work = fetchBytes(resource, limit);
            fetch = Fetch{Platform::SharedTask<QByteArray>(std::move(work)), limit};
            // The same rule as for `decoding_`: a fetch that finished at once is not entered,
            // while this coroutine still reads its result from the local `fetch`.
            if (!fetch.bytes.isFinished()) fetching_.insert(cacheKey, fetch);
        }
        QCoro::Task<QByteArray> fetched = fetch.bytes.result();
        const QByteArray bytes = co_await std::move(fetched);
        if (self) forgetFetch();
        // The lambda holds the bytes and the size by value and `decode()` is static, so the worker
        // does not need the pipeline to stay alive.
        QCoro::Task<QImage> decoding = Platform::runOnWorker([bytes, pixelSize] { return decode(bytes, pixelSize); });
        image = co_await std::move(decoding);
        if (image.isNull()) {
            // Kept bytes that no longer decode (a damaged file) go, so the next ask fetches anew.
            if (self && storage_) {
                QCoro::Task<bool> removing = Platform::runOnWorker([disk = storage_, cacheKey] {
                    disk->remove(cacheKey);
                    return true;
                });
                co_await std::move(removing);
            }
            throw ImagePipelineError(ImagePipelineError::Kind::notAnImage, loggable(resource.url));
        }
    } catch (...) {
        // Held back until the clean-up below has run, so a failed retrieval also leaves the maps
        // and is announced as finished.
        failure = std::current_exception();
    }
    if (self) {
        // Needed here as well, because a fetch that throws skips the earlier call.
        forgetFetch();
        decoding_.remove(memoryKey);
        // The cache takes ownership of the new image. An image of 80000 bytes costs 78; one below
        // 1024 bytes would come to 0 and escape the limit, hence the minimum of 1. The cache drops
        // an image that costs more than the whole limit at once.
        if (!failure) memory_.insert(memoryKey, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
        // Emitted after the maps and the cache are up to date, so a slot that asks again finds the
        // image in memory or, after a failure, starts anew. Only locals are used from here on, so
        // a slot may delete the pipeline.
        emit retrievalFinished(cacheKey, !failure);
    }
    if (failure) std::rethrow_exception(failure);
    co_return image;
}

QCoro::Task<QByteArray> ImagePipeline::fetchBytes(ZarnRemoteResource resource, qint64 limit)
{
    if (!isWebURL(resource.url))
        throw ImagePipelineError(ImagePipelineError::Kind::unsupportedURL, resource.url.scheme());
    std::shared_ptr<HybridStorage> disk;
    try {
        disk = storage();
    } catch (const std::exception& e) {
        // Without a disk cache the picture is still downloaded; it is just not kept.
        clog(LogLevel::error, QStringLiteral("Image cache unavailable: ") + Platform::describeException(e));
    }
    const QString key = resource.cacheKey();
    if (disk) {
        QCoro::Task<std::optional<QByteArray>> reading = Platform::runOnWorker([disk, key]() -> std::optional<QByteArray> {
            try {
                return disk->data(key);
            } catch (const Platform::ObjectCache::StorageError&) {
                // An entry that cannot be read counts as absent, so the picture is downloaded
                // again.
                return std::nullopt;
            }
        });
        std::optional<QByteArray> stored = co_await std::move(reading);
        // Stored bytes skip the picture check below. If they no longer decode, `retrieve()`
        // notices and removes them.
        if (stored) co_return *stored;
    }

    QCoro::Task<QByteArray> downloading = download(resource.downloadURL(), limit);
    const QByteArray bytes = co_await std::move(downloading);
    // Checked before writing, so a body that is no picture does not reach the disk cache. The
    // check runs on a worker because it may have to work through the whole picture.
    QCoro::Task<QString> checking = Platform::runOnWorker([bytes] { return pictureProblem(bytes); });
    const QString problem = co_await std::move(checking);
    if (!problem.isEmpty())
        throw ImagePipelineError(ImagePipelineError::Kind::notAnImage, loggable(resource.url) + QStringLiteral(": ") + problem);
    if (disk) {
        // A picture that cannot be kept is still shown.
        QCoro::Task<QString> writing = Platform::runOnWorker([disk, key, bytes]() -> QString {
            try {
                disk->setData(key, bytes);
                return {};
            } catch (const std::exception& e) {
                return Platform::describeException(e);
            }
        });
        const QString problem = co_await std::move(writing);
        if (!problem.isEmpty()) clog(LogLevel::warn, QStringLiteral("Couldn't keep an image on disk: ") + problem);
    }
    co_return bytes;
}

QCoro::Task<QByteArray> ImagePipeline::download(QUrl url, qint64 limit)
{
    const QPointer<ImagePipeline> self(this);
    const Platform::CancellationToken never;
    // Waits for a free transfer slot; nothing cancels `never`, so the wait cannot be called off
    // through it. `slot` lives until the coroutine ends and so spans the whole transfer.
    QCoro::Task<Platform::TransferSlots::Slot> waiting = transfers_.acquire(url, never);
    const Platform::TransferSlots::Slot slot = co_await std::move(waiting);
    // Checked because `network()` below needs the pipeline, which may have gone during the wait
    // for a slot.
    if (!self) throw ImagePipelineError(ImagePipelineError::Kind::requestFailed, QStringLiteral("The request was cancelled."));
    // Only an image answer's body is read, within `limit`; the deadline starts now, as the request goes out.
    const Platform::RedirectOptions options{.acceptsSuccess = isImageAnswer};
    const Platform::PictureDeadline deadline = Platform::pictureDeadline();
    const Platform::TransferLimits limits{.idleTimeout = std::chrono::milliseconds(kTransferTimeoutMs),
                                          .deadline = QDeadlineTimer(deadline.base, Qt::PreciseTimer),
                                          .perMiB = deadline.perMiB};
    // Named, not braced in the co_await: g++ 12 destroys such a temporary twice.
    Platform::Hop hop{.request = QNetworkRequest(url)};
    const Platform::RedirectOutcome outcome =
        co_await Platform::sendFollowingRedirects(&network(), std::move(hop), limits, limit, options);
    using End = Platform::RedirectOutcome::End;
    Platform::BoundedReplyBody* const body = outcome.body;
    // Tested before the way the transfer ended, so an oversized body is reported as `tooLarge` and
    // not as a failed request.
    if (body && body->outcome() == Platform::BoundedReplyBody::Outcome::tooLarge)
        throw ImagePipelineError(ImagePipelineError::Kind::tooLarge, loggable(url));
    if (outcome.end == End::timedOut)
        throw ImagePipelineError(ImagePipelineError::Kind::requestFailed, QStringLiteral("The request timed out."));
    if (outcome.end != End::answered || !outcome.reply) {
        const QString reason = outcome.reason.isEmpty() ? QStringLiteral("The request was cancelled.") : outcome.reason;
        throw ImagePipelineError(ImagePipelineError::Kind::requestFailed, reason);
    }
    QNetworkReply* reply = outcome.reply.get();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer arrived, so the reply's own error text is the reason.
    if (!statusAttribute.isValid())
        throw ImagePipelineError(ImagePipelineError::Kind::requestFailed, reply->errorString());
    const int status = statusAttribute.toInt();
    // Anything outside 200 to 299 fails here: 299 passes, while 304 becomes "badStatus(304)".
    if (status < 200 || status >= 300)
        throw ImagePipelineError(ImagePipelineError::Kind::badStatus, QString::number(status));
    // `refused` comes from `isImageAnswer`, which turned the body down by its type. The message
    // names that type, or "none" if the answer gave none.
    if (body->outcome() == Platform::BoundedReplyBody::Outcome::refused) {
        const std::optional<QString> type = ImageAnswer::of(*reply).mimeType;
        throw ImagePipelineError(ImagePipelineError::Kind::notAnImage,
                                 loggable(url) + QStringLiteral(": its type is ") + type.value_or(QStringLiteral("none")));
    }
    // A body cut off after a good status.
    if (reply->error() != QNetworkReply::NoError)
        throw ImagePipelineError(ImagePipelineError::Kind::requestFailed, reply->errorString());
    QByteArray bytes = body->takeBody();
    co_return bytes;
}

QCoro::Task<qint64> ImagePipeline::diskStorageSize()
{
    std::shared_ptr<HybridStorage> disk;
    try {
        // Unlike in `fetchBytes()`, a storage that cannot be opened is an error here, since there
        // is no size to report without it.
        disk = storage();
    } catch (const std::exception& e) {
        throw ImagePipelineError(ImagePipelineError::Kind::storageUnavailable, Platform::describeException(e));
    }
    QCoro::Task<qint64> measuring = Platform::runOnWorker([disk] { return disk->totalSize(); });
    const qint64 size = co_await std::move(measuring);
    co_return size;
}

QCoro::Task<> ImagePipeline::clearDiskCache()
{
    // Comes first, so memory is emptied even when the disk storage cannot be opened. Retrievals
    // under way are not stopped and may fill both caches again afterwards.
    clearMemoryCache();
    std::shared_ptr<HybridStorage> disk;
    try {
        disk = storage();
    } catch (const std::exception& e) {
        throw ImagePipelineError(ImagePipelineError::Kind::storageUnavailable, Platform::describeException(e));
    }
    QCoro::Task<bool> clearing = Platform::runOnWorker([disk] {
        disk->removeAll();
        return true;
    });
    co_await std::move(clearing);
}

void ImagePipeline::clearMemoryCache() { memory_.clear(); }

}  // namespace ZarnKit

#include "moc_ImagePipeline.cpp"

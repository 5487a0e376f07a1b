/*
 * Fetches one picture, from the pipeline's cache or by a coroutine, and keeps it for painting.
 * request() records the wanted size in pending_, and retrieve() keeps a result only while that
 * size is still the wanted one. A cached picture makes finished() fire before request() returns.
 */
#include "RemotePicture.h"

#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/ZarnRemoteResource.h"

#include <QPointer>

namespace Zarn {

RemotePicture::RemotePicture(QUrl url, QObject* parent, ZarnKit::ImagePipeline* pipeline)
    : QObject(parent), url_(std::move(url)), pipeline_(pipeline ? pipeline : &ZarnKit::ImagePipeline::shared())
{
}

void RemotePicture::request(QSize pixelSize)
{
    if (failed_ || pixelSize.isEmpty()) return;
    // A size on its way counts before the one held: with 100 × 100 pending, 80 × 80 is dropped,
    // but 120 × 50 starts a retrieval, because both sides must suffice.
    const QSize have = pending_.isValid() ? pending_ : image_.size();
    if (have.isValid() && have.width() >= pixelSize.width() && have.height() >= pixelSize.height()) return;
    pending_ = pixelSize;
    retrieve(pixelSize);
}

QCoro::Task<> RemotePicture::retrieve(QSize pixelSize)
{
    // The object may be destroyed during the co_await, so afterwards members are reached only
    // through this guard.
    QPointer<RemotePicture> self(this);
    ZarnKit::ImagePipeline* pipeline = pipeline_;
    const ZarnKit::ZarnRemoteResource resource(url_);
    QImage image;
    if (const std::optional<QImage> cached = pipeline->cachedImage(resource, pixelSize)) {
        image = *cached;
    } else {
        try {
            QCoro::Task<QImage> retrieval = pipeline->retrieveImage(resource, pixelSize);
            image = co_await std::move(retrieval);
        } catch (...) {
            // Logged by the pipeline; nothing is drawn.
        }
    }
    if (!self || self->pending_ != pixelSize) co_return;  // gone, or a larger request took over
    self->pending_ = QSize();
    if (image.isNull()) {
        self->failed_ = true;
        emit self->finished(false);
        co_return;
    }
    self->image_ = std::move(image);
    emit self->finished(true);
}

}  // namespace Zarn

#include "moc_RemotePicture.cpp"

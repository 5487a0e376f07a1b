#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>

namespace ZarnKit {
class ImagePipeline;
}

namespace Zarn {

// One remote picture that a view paints itself: retrieved through the image
// pipeline at the pixel size the view asks for. `image()` stays null until
// it arrives, and for good when it fails (the pipeline logs why).
class RemotePicture : public QObject {
    Q_OBJECT
public:
    explicit RemotePicture(QUrl url, QObject* parent = nullptr, ZarnKit::ImagePipeline* pipeline = nullptr);

    const QUrl& url() const { return url_; }
    const QImage& image() const { return image_; }
    bool hasFailed() const { return failed_; }

    // Starts a retrieval unless a picture at least this large is there or on its way.
    void request(QSize pixelSize);

signals:
    // The picture arrived (or failed: `image()` is then still null).
    void finished(bool succeeded);

private:
    QCoro::Task<> retrieve(QSize pixelSize);

    const QUrl url_;
    ZarnKit::ImagePipeline* const pipeline_;
    QImage image_;
    QSize pending_;
    bool failed_ = false;
};

}  // namespace Zarn

#include "WallpaperImageView.h"

#include "PulseView.h"

#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/ZarnRemoteResource.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

namespace Zarn {

namespace {

const QString kAssetPrefix = QStringLiteral(":/Zarn/Assets/");

bool parsesAsURL(const QString& text) { return !text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid(); }

// `image` scaled to cover `frame`, centred on it.
QRectF aspectFilled(QSize image, const QRectF& frame)
{
    const QSizeF filled = QSizeF(image).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    return QRectF(frame.center() - QPointF(filled.width() / 2, filled.height() / 2), filled);
}

}  // namespace

WallpaperImageView::WallpaperImageView(std::optional<QString> imageURL, std::optional<QString> livePhotoVideoURL,
                                       std::optional<QString> identifier, bool allowLivePhotoPlay,
                                       std::function<void()> onTap, QWidget* parent, ZarnKit::ImagePipeline* pipeline)
    : QWidget(parent),
      imageURL_(std::move(imageURL)),
      livePhotoVideoURL_(std::move(livePhotoVideoURL)),
      identifier_(std::move(identifier)),
      allowLivePhotoPlay_(allowLivePhotoPlay),
      onTap_(std::move(onTap)),
      pipeline_(pipeline ? pipeline : &ZarnKit::ImagePipeline::shared()),
      layer_(layerFor(imageURL_))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (layer_ == Layer::remote) {
        pulse_ = new PulseView(new GreyRectangle, this);
        pulse_->setGeometry(rect());
    } else if (layer_ == Layer::asset) {
        if (const std::optional<QString> path = assetPath(*imageURL_)) image_ = QImage(*path);
    }
    if (onTap_) {
        //: Accessibility name of a wallpaper thumbnail that can be clicked.
        setAccessibleName(tr("Wallpaper"));
        //: Tooltip of a wallpaper thumbnail that opens its details.
        setToolTip(tr("Select to view details"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

WallpaperImageView::Layer WallpaperImageView::layerFor(const std::optional<QString>& imageURL)
{
    if (!imageURL || !parsesAsURL(*imageURL)) return Layer::placeholder;
    return imageURL->startsWith(QLatin1String("http")) ? Layer::remote : Layer::asset;
}

std::optional<QString> WallpaperImageView::assetPath(const QString& name)
{
    static const QRegularExpression acceptable(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!acceptable.match(name).hasMatch()) return std::nullopt;
    const QString path = kAssetPrefix + name + QStringLiteral(".png");
    if (!QFile::exists(path)) return std::nullopt;
    return path;
}

bool WallpaperImageView::isShowingPlaceholder() const { return pulse_ && !pulse_->isHidden(); }

void WallpaperImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    switch (layer_) {
    case Layer::placeholder:
        painter.fillRect(rect(), ZarnUI::withOpacity(ZarnUI::color(ZarnUI::SystemColor::grey, palette()), GreyRectangle::kOpacity));
        break;
    case Layer::remote:
    case Layer::asset:
        if (image_.isNull()) break;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(aspectFilled(image_.deviceIndependentSize().toSize(), QRectF(rect())), image_);
        break;
    }
}

void WallpaperImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (pulse_) pulse_->setGeometry(rect());
    startLoadingIfNeeded();
}

void WallpaperImageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startLoadingIfNeeded();
}

void WallpaperImageView::startLoadingIfNeeded()
{
    if (layer_ != Layer::remote || failed_ || size().isEmpty() || !isVisible()) return;
    const QSize needed = (QSizeF(size()) * devicePixelRatioF()).toSize();
    const QSize have = loadingSize_.isValid() ? loadingSize_ : image_.size();
    // A picture decoded for a frame at least this large serves.
    if (have.isValid() && have.width() >= needed.width() && have.height() >= needed.height()) return;
    loadingSize_ = needed;
    load(needed);
}

QCoro::Task<> WallpaperImageView::load(QSize pixelSize)
{
    QPointer<WallpaperImageView> self(this);
    ZarnKit::ImagePipeline* pipeline = pipeline_;
    const ZarnKit::ZarnRemoteResource resource(QUrl(*imageURL_, QUrl::StrictMode));
    QImage image;
    if (std::optional<QImage> cached = pipeline->cachedImage(resource, pixelSize)) {
        image = *cached;
    } else {
        try {
            QCoro::Task<QImage> retrieval = pipeline->retrieveImage(resource, pixelSize);
            image = co_await std::move(retrieval);
        } catch (...) {
            // The placeholder stays; the pipeline has logged what went wrong.
        }
    }
    if (!self || self->loadingSize_ != pixelSize) co_return;  // gone, or a larger load took over
    loadingSize_ = QSize();
    if (image.isNull()) {
        failed_ = true;
        emit loadFinished(false);
        co_return;
    }
    image_ = image;
    image_.setDevicePixelRatio(devicePixelRatioF());
    pulse_->hide();
    update();
    emit loadFinished(true);
}

void WallpaperImageView::tap()
{
    if (onTap_) onTap_();
}

void WallpaperImageView::mousePressEvent(QMouseEvent* event)
{
    if (!onTap_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void WallpaperImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!onTap_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool wasPressed = std::exchange(pressed_, false);
    event->accept();
    // The whole frame counts, transparent parts included.
    if (wasPressed && rect().contains(event->position().toPoint())) tap();
}

void WallpaperImageView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (onTap_ && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace Zarn

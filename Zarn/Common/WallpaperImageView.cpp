/*
 * Settles at construction which of three layers fills the frame, and that choice steers everything
 * after: painting switches on it, and the remote layer alone makes the child widgets that fetch
 * and pulse. Resize and show events both lead to startLoadingIfNeeded, and the answer returns
 * through showRemotePicture, which stores the image, hides the pulse and repaints. Assets are read
 * at once into the same image_. Mouse and keyboard input meet in tap and go to QWidget when there
 * is no callback.
 */
#include "WallpaperImageView.h"

#include "PulseView.h"
#include "RemotePicture.h"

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

// A bare word such as "sunset" passes too, as a relative address with only a path; that is how
// asset names get through.
bool parsesAsURL(const QString& text) { return !text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid(); }

// `image` scaled to cover `frame`, centred on it.
QRectF aspectFilled(QSize image, const QRectF& frame)
{
    // A 300x200 image in a 100x100 frame becomes 150x100.
    const QSizeF filled = QSizeF(image).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    // In that example the left edge lies at 50 - 75 = -25, so 25 is cut off at each side.
    return QRectF(frame.center() - QPointF(filled.width() / 2, filled.height() / 2), filled);
}

}  // namespace

// layer_ is worked out from the member imageURL_, since the parameter has been moved from by then.
// This needs imageURL_ declared before layer_ in the class.
WallpaperImageView::WallpaperImageView(std::optional<QString> imageURL, std::optional<QString> livePhotoVideoURL,
                                       std::optional<QString> identifier, bool allowLivePhotoPlay,
                                       std::function<void()> onTap, QWidget* parent, ZarnKit::ImagePipeline* pipeline)
    : QWidget(parent),
      imageURL_(std::move(imageURL)),
      livePhotoVideoURL_(std::move(livePhotoVideoURL)),
      identifier_(std::move(identifier)),
      allowLivePhotoPlay_(allowLivePhotoPlay),
      onTap_(std::move(onTap)),
      layer_(layerFor(imageURL_))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (layer_ == Layer::remote) {
        pulse_ = new PulseView(new GreyRectangle, this);
        pulse_->setGeometry(rect());
        // The remote layer is chosen only for text that is present, so the dereference holds.
        picture_ = new RemotePicture(QUrl(*imageURL_, QUrl::StrictMode), this, pipeline);
        connect(picture_, &RemotePicture::finished, this, &WallpaperImageView::showRemotePicture);
    } else if (layer_ == Layer::asset) {
        // A refused or missing name leaves image_ null, which paintEvent takes as nothing to draw.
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
    // With no dot or slash in the set, "../a" is refused before a path is built from it.
    static const QRegularExpression acceptable(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!acceptable.match(name).hasMatch()) return std::nullopt;
    const QString path = kAssetPrefix + name + QStringLiteral(".png");
    if (!QFile::exists(path)) return std::nullopt;
    return path;
}

// isHidden reports an explicit hide, so this is already true before the view itself is on screen.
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
    // The pulse is in no layout, so it has to follow the frame by hand.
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
    if (!picture_ || size().isEmpty() || !isVisible()) return;
    // A picture decoded for a frame at least this large serves.
    picture_->request((QSizeF(size()) * devicePixelRatioF()).toSize());
}

// The placeholder stays when the picture failed; the pipeline has logged why.
void WallpaperImageView::showRemotePicture(bool succeeded)
{
    if (succeeded) {
        image_ = picture_->image();
        image_.setDevicePixelRatio(devicePixelRatioF());
        pulse_->hide();
        update();
    }
    // Sent last, so a listener that reads image() or isShowingPlaceholder() sees the new state.
    emit loadFinished(succeeded);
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
    // Clearing the flag here means a release without its own press never taps, and dragging out of
    // the frame before letting go cancels the click.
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

#include "moc_WallpaperImageView.cpp"

/*
 * Paints a header picture that fades with the scroll offset, under a gradient that does not fade.
 * Showing or resizing the widget requests the picture at the widget's size, and its finished
 * signal triggers a repaint.
 */
#include "ParallaxHeaderView.h"

#include "Zarn/Common/RemotePicture.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace Zarn {

ParallaxHeaderGeometry ParallaxHeaderView::geometryFor(double s)
{
    // An s of -50 gives height 350 and offset -50. An s of 100 gives opacity 0.5, and from 140 on
    // it stays at 0.3.
    if (s <= 0) return {.height = kHeight - s, .offset = s, .opacity = 1};
    return {.height = kHeight, .offset = 0, .opacity = std::max(1 - s / kFadeDistance, kMinimumOpacity)};
}

ParallaxHeaderView::ParallaxHeaderView(QUrl imageURL, QWidget* parent, ZarnKit::ImagePipeline* pipeline)
    : QWidget(parent), picture_(new RemotePicture(std::move(imageURL), this, pipeline))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(picture_, &RemotePicture::finished, this, qOverload<>(&QWidget::update));
}

QUrl ParallaxHeaderView::imageURL() const { return picture_->url(); }

void ParallaxHeaderView::setScrollOffset(double scrollOffset)
{
    if (scrollOffset_ == scrollOffset) return;
    const double before = imageOpacity();
    scrollOffset_ = scrollOffset;
    // Past 140 the opacity no longer changes, so further scrolling causes no repaint.
    if (imageOpacity() != before) update();
}

void ParallaxHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF frame(rect());
    const QImage& image = picture_->image();
    if (!image.isNull()) {
        // Aspect-filled and centred; the parts beyond the frame are not drawn.
        const QSizeF filled = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // In a 400 × 300 frame a square image is scaled to 400 × 400 and starts 50 above the top
        // edge.
        const QRectF target(frame.center() - QPointF(filled.width() / 2, filled.height() / 2), filled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(imageOpacity());
        painter.drawImage(target, image);
        // Back to full opacity, so that only the picture fades and the gradient keeps its
        // strength.
        painter.setOpacity(1);
    }
    QLinearGradient shade(frame.topLeft(), frame.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, qRound(0.2 * 255)));
    shade.setColorAt(1, QColor(0, 0, 0));
    painter.fillRect(frame, shade);
}

void ParallaxHeaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    requestPicture();
}

void ParallaxHeaderView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    requestPicture();
}

void ParallaxHeaderView::requestPicture()
{
    if (!isVisible() || size().isEmpty()) return;
    // Asked for in device pixels: 400 × 300 at a ratio of 2 requests 800 × 600.
    picture_->request((QSizeF(size()) * devicePixelRatioF()).toSize());
}

}  // namespace Zarn

#include "moc_ParallaxHeaderView.cpp"

/*
 * Paints a wallpaper and then the frame's overlay, both centred in the widget and sized by
 * filling(). The overlay is fetched at construction, so paintEvent only scales and draws.
 */
#include "WidgetView.h"

#include <QPainter>

#include <cmath>
#include <utility>

namespace ZarnUI {

namespace {

// `image` scaled to cover `size` with its aspect kept, centred on `centre`.
QRectF filling(const QSizeF& image, const QSizeF& size, QPointF centre)
{
    // The negated comparisons reject NaN too. The empty result makes paintEvent skip the image, as
    // when twice the padding uses up the display size.
    if (image.isEmpty() || !(size.width() > 0) || !(size.height() > 0)) return {};
    // The larger ratio covers both sides: 400x200 into 100x100 takes max(0.25, 0.5), giving
    // 200x100.
    const double scale = std::max(size.width() / image.width(), size.height() / image.height());
    const QSizeF scaled = image * scale;
    return {centre - QPointF(scaled.width() / 2, scaled.height() / 2), scaled};
}

}  // namespace

WidgetView::WidgetView(WidgetItem item, Frame frame, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), frame_(frame), overlay_(frame.frameImage())
{
}

QSize WidgetView::sizeHint() const { return item_.displaySize.toSize(); }

void WidgetView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF display = item_.displaySize;
    const QRectF displayRect(QRectF(rect()).center() - QPointF(display.width() / 2, display.height() / 2), display);

    const double padding = frame_.padding();
    const QRectF wallpaper = filling(item_.wallpaperImage.size(), display - QSizeF(2 * padding, 2 * padding),
                                     displayRect.center());
    if (!wallpaper.isEmpty()) {
        // The restore below lifts the clip before the overlay is drawn. Overflow may still show
        // within the padding, since the clip is the full display size.
        painter.save();
        painter.setClipRect(displayRect);
        painter.drawImage(wallpaper, item_.wallpaperImage);
        painter.restore();
    }
    // Over the whole display size, not clipped.
    if (overlay_ && !overlay_->isNull()) {
        const QRectF over = filling(overlay_->size(), display, displayRect.center());
        if (!over.isEmpty()) painter.drawImage(over, *overlay_);
    }
}

}  // namespace ZarnUI

#include "moc_WidgetView.cpp"

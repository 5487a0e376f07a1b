/*
 * Holds one image and paints it into a rectangle worked out afresh from the widget's current size
 * at each paint.
 */
#include "FittedImageView.h"

#include <QPainter>

namespace Zarn {

FittedImageView::FittedImageView(int margin, QWidget* parent) : QWidget(parent), margin_(margin)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FittedImageView::setImage(QImage image)
{
    image_ = std::move(image);
    update();
}

QRect FittedImageView::imageRect() const
{
    const QRect space = rect().adjusted(margin_, margin_, -margin_, -margin_);
    if (image_.isNull() || space.isEmpty()) return {};
    const QSize fitted = image_.size().scaled(space.size(), Qt::KeepAspectRatio);
    // A 50x50 image in a 220x120 widget with margin 10 has a space of 200x100, is enlarged to
    // 100x100 and lands at (60, 10).
    return QRect(QPoint(0, 0), fitted).translated(space.center() - QRect(QPoint(0, 0), fitted).center());
}

void FittedImageView::paintEvent(QPaintEvent*)
{
    const QRect target = imageRect();
    if (target.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

}  // namespace Zarn

#include "moc_FittedImageView.cpp"

/*
 * Redraws a widget's rendered pixmap as the fill of a rounded rectangle, which cuts off its
 * corners with smooth edges.
 */
#include "RoundedCornersEffect.h"

#include <QPainter>
#include <QPainterPath>

namespace Zarn {

RoundedCornersEffect::RoundedCornersEffect(qreal radius, QObject* parent) : QGraphicsEffect(parent), radius_(radius) {}

void RoundedCornersEffect::draw(QPainter* painter)
{
    QPoint offset;
    QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull()) return;
    // Drawn in device pixels: the radius scales with the screen.
    const qreal scale = source.devicePixelRatio();
    // With a ratio of 1, size() and the brush both count device pixels; a radius of 8 at scale 2
    // becomes 16.
    source.setDevicePixelRatio(1);
    const QTransform previous = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(offset, source.size()), radius_ * scale, radius_ * scale);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    QBrush brush(source);
    // A texture brush starts at the origin, so it is shifted to line up with the shape.
    brush.setTransform(QTransform::fromTranslate(offset.x(), offset.y()));
    painter->setBrush(brush);
    painter->drawPath(shape);
    painter->setWorldTransform(previous);
}

}  // namespace Zarn

#include "moc_RoundedCornersEffect.cpp"

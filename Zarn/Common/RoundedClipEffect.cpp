/*
 * Repaints a widget's pixmap as the fill of a rounded, turned and scaled shape. boundingRectFor()
 * and draw() share transformFor(), so the area announced to Qt follows what is painted; a change
 * to one must keep the other in step.
 */
#include "RoundedClipEffect.h"

#include <QPainter>
#include <QPainterPath>

namespace Zarn {

RoundedClipEffect::RoundedClipEffect(Style style, QObject* parent) : QGraphicsEffect(parent), style_(std::move(style)) {}

QTransform RoundedClipEffect::transformFor(const QRectF& frame) const
{
    const QPointF centre = frame.center();
    QTransform transform;
    // Each call applies before the ones above it: a point is moved so that the centre is the
    // origin, scaled, turned, then moved back.
    transform.translate(centre.x(), centre.y());
    transform.rotate(style_.rotationDegrees);
    transform.scale(style_.scale, style_.scale);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

QRectF RoundedClipEffect::boundingRectFor(const QRectF& sourceRect) const
{
    // A pixel of margin for the smoothed edge.
    return transformFor(sourceRect).mapRect(sourceRect).adjusted(-1, -1, 1, 1);
}

void RoundedClipEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const QRectF frame(offset, pixmap.deviceIndependentSize());
    // Limited to half the shorter side: a radius of 30 on a 100 × 40 frame becomes 20.
    const qreal radius = std::min({style_.cornerRadius, frame.width() / 2, frame.height() / 2});

    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setTransform(transformFor(frame), true);
    // Filled through a brush rather than clipped: clip paths have hard edges.
    QBrush picture(pixmap);
    const qreal ratio = pixmap.devicePixelRatio();
    // Scaling from device to logical pixels comes first; the other way round, an offset of 10 at
    // ratio 2 would shrink to 5.
    picture.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio) * QTransform::fromTranslate(offset.x(), offset.y()));
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    painter->setPen(Qt::NoPen);
    painter->fillPath(shape, picture);
    if (style_.borderWidth > 0) {
        // Inside the shape: the stroke's middle runs half its width in.
        const qreal inset = style_.borderWidth / 2;
        QPainterPath border;
        // Keeps the stroke's outer edge on the shape's own curve: radius 12 and width 4 give a
        // path radius of 10, whose outer edge is at 12. A border wider than twice the radius gets
        // square path corners.
        const qreal innerRadius = std::max<qreal>(radius - inset, 0);
        border.addRoundedRect(frame.adjusted(inset, inset, -inset, -inset), innerRadius, innerRadius);
        painter->strokePath(border, QPen(style_.borderColor, style_.borderWidth));
    }
    painter->restore();
}

}  // namespace Zarn

#include "moc_RoundedClipEffect.cpp"

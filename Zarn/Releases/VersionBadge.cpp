#include "VersionBadge.h"

#include <QPainter>
#include <QPainterPath>

namespace Zarn {

namespace {
constexpr int kVerticalPadding = 4;
constexpr int kHorizontalPadding = 8;
constexpr qreal kCornerRadius = 12;
// The dark scheme's yellow and orange, and the unemphasised selection fill.
const QColor kYellow(0xff, 0xd6, 0x0a);
const QColor kOrange(0xff, 0x9f, 0x0a);
const QColor kSelectionFill(0x46, 0x46, 0x46);
// Stands in for the thin material: the window shows through a little.
const QColor kBacking(0x2c, 0x2c, 0x2e, 0xb0);

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}
}  // namespace

VersionBadge::VersionBadge(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text))
{
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize VersionBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding};
}

void VersionBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(kCornerRadius, box.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.setClipPath(shape);
    painter.fillPath(shape, kBacking);
    painter.fillPath(shape, withOpacity(kSelectionFill, 0.2));
    QLinearGradient edge(box.topLeft(), box.bottomRight());
    edge.setColorAt(0, withOpacity(kYellow, 0.8));
    edge.setColorAt(1, withOpacity(kOrange, 0.6));
    painter.setPen(QPen(QBrush(edge), 1));
    painter.drawPath(shape);
    painter.setPen(kYellow);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace Zarn

/*
 * Draws a version text in a capsule whose size follows the text and the widget's font. Painting
 * goes from back to front: backing, tint, gradient edge, then the text, so a changed order would
 * cover what belongs on top.
 */
#include "VersionBadge.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QPainter>
#include <QPainterPath>

namespace Zarn {

namespace {
constexpr int kVerticalPadding = 4;
constexpr int kHorizontalPadding = 8;
constexpr qreal kBadgeCornerRadius = 12;
// The unemphasised selection fill.
const QColor kSelectionFill(0x46, 0x46, 0x46);
// Stands in for the thin material: the window shows through a little.
const QColor kBacking(0x2c, 0x2c, 0x2e, 0xb0);

}  // namespace

VersionBadge::VersionBadge(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text))
{
    setAccessibleName(text_);
    // Keeps layouts from stretching the capsule beyond its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize VersionBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Padding counts on both sides: a text 40 wide and 16 high gives 56 by 24.
    return {metrics.horizontalAdvance(text_) + 2 * kHorizontalPadding, metrics.height() + 2 * kVerticalPadding};
}

void VersionBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the outline on the centre of the outermost pixels instead
    // of on the widget's border.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Never more than half the height, so the ends stay round: a 24 high badge has a 23 high box
    // and radius 11.5, while a box 30 high keeps 12.
    const qreal radius = std::min(kBadgeCornerRadius, box.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.setClipPath(shape);
    painter.fillPath(shape, kBacking);
    painter.fillPath(shape, ZarnUI::withOpacity(kSelectionFill, 0.2));
    QLinearGradient edge(box.topLeft(), box.bottomRight());
    edge.setColorAt(0, ZarnUI::withOpacity(yellow(), 0.8));
    edge.setColorAt(1, ZarnUI::withOpacity(orange(), 0.6));
    painter.setPen(QPen(QBrush(edge), 1));
    painter.drawPath(shape);
    painter.setPen(yellow());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace Zarn

#include "moc_VersionBadge.cpp"

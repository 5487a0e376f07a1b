/*
 * Draws the loading placeholder as plain painted rectangles, with no child widgets. The geometry
 * comes from one place: placeholderRect() serves both the painting and heightForWidth(), so the
 * reported height and the drawn rows cannot drift apart. The size hint is that same height taken
 * at a nominal width.
 */
#include "CollectionDetailSkeletonView.h"

#include "Zarn/Common/PulseShimmerModifier.h"
#include "Zarn/Common/PulseView.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>

namespace Zarn {

namespace {
constexpr int kRows = CollectionDetailSkeletonView::kPlaceholderCount / CollectionDetailSkeletonView::kColumns;

double columnWidth(double width)
{
    using View = CollectionDetailSkeletonView;
    // One gap is taken off before halving: 400 wide gives (400 - 8) / 2 = 196. Below 28 the
    // minimum of 10 holds, and the second column runs past the right edge.
    return std::max((width - View::kSpacing * (View::kColumns - 1)) / View::kColumns, View::kMinimumColumnWidth);
}
}  // namespace

CollectionDetailSkeletonView::CollectionDetailSkeletonView(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    PulseShimmerModifier::apply(this);
}

QRectF CollectionDetailSkeletonView::placeholderRect(int index, double width)
{
    const double cellWidth = columnWidth(width);
    const double cellHeight = cellWidth * kRatio;
    const int row = index / kColumns;
    const int column = index % kColumns;
    return {column * (cellWidth + kSpacing), row * (cellHeight + kSpacing), cellWidth, cellHeight};
}

int CollectionDetailSkeletonView::heightForWidth(int width) const
{
    // The last placeholder's bottom is the total height, rounded up so that no part row is cut: at
    // 400 wide, 5 * (317.128 + 8) + 317.128 = 1942.768 becomes 1943.
    return qCeil(placeholderRect(kPlaceholderCount - 1, width).bottom());
}

QSize CollectionDetailSkeletonView::sizeHint() const
{
    const int width = 400;
    return {width, heightForWidth(width)};
}

void CollectionDetailSkeletonView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ZarnUI::withOpacity(ZarnUI::color(ZarnUI::SystemColor::grey, palette()), GreyRectangle::kOpacity));
    for (int index = 0; index < kPlaceholderCount; ++index)
        painter.drawRoundedRect(placeholderRect(index, width()), kCornerRadius, kCornerRadius);
}

}  // namespace Zarn

#include "moc_CollectionDetailSkeletonView.cpp"

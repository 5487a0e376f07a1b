#include "AdaptiveGridLayout.h"

#include <cmath>

namespace ZarnUI {

namespace {

constexpr double kSmallestGap = 8;
constexpr double kLargestGap = 24;
constexpr double kPreferredGap = 16;
constexpr double kGapFallOff = 0.125;
constexpr double kColumnSaturation = 6;
constexpr double kColumnWeight = 0.05;
constexpr double kFillWeight = 0.3;
constexpr double kAspectWeight = 0.5;
constexpr double kGapWeight = 0.15;
constexpr double kSingleColumnAspectWeight = 0.8;
constexpr double kSingleColumnBase = 0.2;

// Caps a quotient at 1 and leaves a quotient that is not a number as it is
// (std::min would turn it into 1), so such a candidate can never win.
double capAtOne(double quotient) { return quotient > 1 ? 1 : quotient; }

// 1 when an item `width` wide is exactly the wished share of the container
// height, falling to 0 when it is off by that share or more.
double aspectFit(double width, double ratio, double expectedHeightRatio, double containerHeight)
{
    return 1 - capAtOne(std::abs(ratio * width / containerHeight - expectedHeightRatio) / expectedHeightRatio);
}

}  // namespace

GridLayoutResult AdaptiveGridLayout::calculate(double ratio, double expectedHeightRatio, double minimumItemWidth,
                                               QSizeF containerSize)
{
    const double width = containerSize.width();
    const double height = containerSize.height();
    // Written so that a side that is not a number fails too.
    if (!(width > 0 && height > 0)) return {0, 0, 1};

    const double bound = (width + kSmallestGap) / (minimumItemWidth + kSmallestGap);
    if (std::isnan(bound)) return {0, 0, 1};
    // Any bound below 2 (a negative or infinitely negative one too) leaves a
    // single column; above the cap the conversion below is never reached.
    const GridLayoutResult singleColumn{width, 0, 1};
    if (bound < 2) return singleColumn;
    if (!(bound < double(kMaximumColumnBound) + 1)) return {0, 0, 1};
    const auto maximumColumns = qint64(bound);

    GridLayoutResult best = singleColumn;
    double bestScore = 0;
    const double singleColumnScore =
        aspectFit(width, ratio, expectedHeightRatio, height) * kSingleColumnAspectWeight + kSingleColumnBase;
    if (singleColumnScore > 0) bestScore = singleColumnScore;

    for (qint64 columns = 2; columns <= maximumColumns; ++columns) {
        const auto count = double(columns);
        for (double gap = kSmallestGap; gap <= kLargestGap; gap += 1) {
            const double gaps = gap * (count - 1);
            const double itemWidth = (width - gaps) / count;
            if (itemWidth < minimumItemWidth) continue;

            const double columnTerm = capAtOne(count / kColumnSaturation) * kColumnWeight;
            const double fillTerm = ((gaps + itemWidth * count) / width) * kFillWeight;
            const double aspectTerm = aspectFit(itemWidth, ratio, expectedHeightRatio, height) * kAspectWeight;
            double closeness = 1 + std::abs(gap - kPreferredGap) * -kGapFallOff;
            if (closeness < 0) closeness = 0;
            const double gapTerm = closeness * kGapWeight;
            const double score = columnTerm + ((fillTerm + aspectTerm) + gapTerm);
            if (score > bestScore) {
                bestScore = score;
                best = {itemWidth, gap, columns};
            }
        }
    }
    return best;
}

}  // namespace ZarnUI

#pragma once

#include <QSizeF>
#include <QtGlobal>

namespace ZarnUI {

// One layout of a grid of equal items: the item width, the gap between
// neighbouring items (the grids use it between rows too) and the column count.
struct GridLayoutResult {
    double wallpaperWidth = 0;
    double columnGap = 0;
    qint64 columnCount = 1;

    friend bool operator==(const GridLayoutResult&, const GridLayoutResult&) = default;
};

// How a grid of equally sized thumbnails fills a container. Every candidate
// (one column, or two and more columns with gaps of 8 to 24) is scored against
// enough columns, a filled row, an item height close to
// `expectedHeightRatio` × the container height and a gap close to 16; the best
// one wins, the earlier one on a tie. Pure and callable from any thread.
class AdaptiveGridLayout {
public:
    AdaptiveGridLayout() = delete;

    // The most columns the calculation tries. A container so wide, or a
    // minimum item width so close to -8, that more would fit is outside what
    // the calculation answers (it would score for minutes): it gets the empty
    // layout (0, 0, 1), like a container without area.
    static constexpr qint64 kMaximumColumnBound = 100'000;

    // `ratio` is an item's height over its width; no item is narrower than
    // `minimumItemWidth`. Always at least one column, whatever the input.
    static GridLayoutResult calculate(double ratio, double expectedHeightRatio, double minimumItemWidth,
                                      QSizeF containerSize);
};

}  // namespace ZarnUI

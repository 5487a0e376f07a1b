#pragma once

#include <QWidget>

namespace Zarn {

// The favourites pane while its first load runs: two flexible columns of 12
// grey portrait cards (corner radius 12, opacity 0.3, width ÷ height
// 1 ÷ 1.618), 16 between the columns and 32 between the rows, shimmering.
class FavoritesSkeletonView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPlaceholderCount = 12;

    explicit FavoritesSkeletonView(QWidget* parent = nullptr);
};

}  // namespace Zarn

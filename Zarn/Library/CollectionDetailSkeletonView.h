#pragma once

#include <QRectF>
#include <QWidget>

namespace Zarn {

// The loading placeholder of a detail page: twelve grey rounded
// rectangles, portrait at 1 : 1.618, in two columns 8 apart with 8 between
// rows, shimmering together. As tall as its rows for its width.
class CollectionDetailSkeletonView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPlaceholderCount = 12;
    static constexpr int kColumns = 2;
    static constexpr double kSpacing = 8;
    static constexpr double kMinimumColumnWidth = 10;
    static constexpr double kRatio = 1.618;
    static constexpr double kCornerRadius = 12;

    explicit CollectionDetailSkeletonView(QWidget* parent = nullptr);

    // Placeholder `index`'s frame for a view `width` wide.
    static QRectF placeholderRect(int index, double width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace Zarn

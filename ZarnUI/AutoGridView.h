#pragma once

#include "AdaptiveGridLayout.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace ZarnUI {

// A grid of equal cells whose column count, cell width and gap come from
// AdaptiveGridLayout against a container size that the owner supplies
// (usually a scroll area's viewport, see followContainer). Items are known by
// their index, in display order, row by row. The grid itself does not scroll:
// its height is that of all its rows, rows × h + (rows − 1) × g, and it is
// meant to sit in a scroll area.
//
// A cell is made by the factory when its row first comes into view (or within
// a row of it) and is kept from then on, unless the owner sets a release
// distance; a later change of the layout moves and resizes it. The grid watches itself and every widget around it up to
// its window, so a row comes into view whichever of them is moved or resized
// (a scroll area moves the widget it holds, which may hold the grid deep
// inside). Every cell of a grid has the same size, the last row's too; the
// rows are centred in the grid's width.
class AutoGridView : public QWidget {
    Q_OBJECT
public:
    // Makes the cell of item `index`, `width` × `height` when made; the grid
    // takes the widget as its child.
    using CellFactory = std::function<QWidget*(qsizetype index, double width, double height, QWidget* parent)>;

    AutoGridView(double ratio, double expectedHeightRatio, double minimumItemWidth, CellFactory content,
                 QWidget* parent = nullptr);
    ~AutoGridView() override;

    double ratio() const { return ratio_; }
    double expectedHeightRatio() const { return expectedHeightRatio_; }
    double minimumItemWidth() const { return minimumItemWidth_; }

    qsizetype itemCount() const { return itemCount_; }
    // The cells of the items that remain are kept (items appended at the end
    // keep the cells before them); the others are dropped.
    void setItemCount(qsizetype count);
    // Drops every cell: for items that changed in place or moved.
    void reloadCells();

    QSizeF containerSize() const { return containerSize_; }
    void setContainerSize(QSizeF size);
    // Uses `container`'s size as the container size, now and after each of
    // its resizes, for as long as both exist.
    void followContainer(QWidget* container);

    GridLayoutResult layoutResult() const { return layout_; }
    double cellWidth() const { return layout_.wallpaperWidth; }
    double cellHeight() const { return layout_.wallpaperWidth * ratio_; }
    qsizetype rowCount() const;
    // rows × h + max(rows − 1, 0) × g; 0 without items.
    double gridHeight() const;
    // Where item `index`'s cell goes, in the grid's coordinates.
    QRect cellGeometry(qsizetype index) const;

    // Item `index`'s cell; null while it has not been made.
    QWidget* cell(qsizetype index) const { return cells_.value(index); }
    qsizetype cellCount() const { return cells_.size(); }

    // Cells whose rows lie more than `screens` heights of the visible area
    // above or below it are destroyed, with what they hold (pictures), and
    // made again when they come back; the cell holding the keyboard focus
    // stays. Zero, the default: every cell made is kept.
    void setReleaseDistance(double screens);
    double releaseDistance() const { return releaseDistance_; }

    QSize sizeHint() const override;

    // Makes the cells of the rows now within a row of the visible area. The
    // grid does it itself whenever it or a widget around it moves, resizes
    // or shows.
    void makeVisibleCells();

signals:
    // The layout or the grid height changed.
    void layoutChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    // Watches the container and the widgets around the grid as they are now.
    void watchSurroundings();
    // Makes the cells that a move, resize, show or new parent of the grid or
    // of a widget around it brings into view.
    void followChange(QEvent::Type change);
    void placeCells();
    QRect visibleArea() const;
    void releaseFarCells(const QRect& area, double pitch);

    double ratio_;
    double expectedHeightRatio_;
    double minimumItemWidth_;
    CellFactory content_;
    qsizetype itemCount_ = 0;
    double releaseDistance_ = 0;
    QSizeF containerSize_;
    QPointer<QWidget> container_;
    QList<QPointer<QWidget>> ancestors_;
    GridLayoutResult layout_;
    QHash<qsizetype, QWidget*> cells_;
};

// An AutoGridView with a minimum item width of 100 that frames each cell
// itself: the content made for an item is laid out at exactly the cell's size
// (within the content's own minimum and maximum sizes), centred in it.
class SimpleAutoGridView : public AutoGridView {
    Q_OBJECT
public:
    static constexpr double kMinimumItemWidth = 100;

    using ItemFactory = std::function<QWidget*(qsizetype index, QWidget* parent)>;

    SimpleAutoGridView(double ratio, double expectedHeightRatio, ItemFactory itemContent, QWidget* parent = nullptr);
};

}  // namespace ZarnUI

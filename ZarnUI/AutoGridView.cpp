/*
 * Shows a grid of equal cells and creates cell widgets only for the rows in or near view. The
 * container's size determines the layout, which fixes the grid's height and places the cells.
 * Event filters on the surrounding widgets report scrolling, resizing and reparenting, and each
 * such change looks again for cells to make or release. `cells_` maps an item index to its widget;
 * entries leave the map before their widgets are deleted, because the destroyed handler looks
 * there.
 */
#include "AutoGridView.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>

#include <cmath>
#include <utility>

namespace ZarnUI {

namespace {

// A length in whole pixels, held within what a widget can be.
int pixels(double length)
{
    // Negated comparisons let NaN land here, where it becomes 0; the infinities end at the bounds.
    // Without this, lround() could get a value it cannot represent.
    if (!(length > -QWIDGETSIZE_MAX)) return std::isnan(length) ? 0 : -QWIDGETSIZE_MAX;
    if (!(length < QWIDGETSIZE_MAX)) return QWIDGETSIZE_MAX;
    return int(std::lround(length));
}

// Sizes must not be negative, while positions from pixels() may be.
int lengthPixels(double length) { return std::max(0, pixels(length)); }

// Holds one content widget at the frame's size, bounded by the content's own
// minimum and maximum sizes and centred.
class CellFrame : public QWidget {
public:
    using QWidget::QWidget;

    void setContent(QWidget* content)
    {
        content_ = content;
        if (!content) return;
        content->setParent(this);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        if (!content_) return;
        // The minimum is applied last and so beats the frame's size. In a frame 100 wide, content
        // of at most 60 sits at x = 20; content of at least 120 sits at x = -10 and is clipped on
        // both sides.
        const QSize size = this->size().boundedTo(content_->maximumSize()).expandedTo(content_->minimumSize());
        content_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }

    // Becomes null when the content is deleted elsewhere, and fit() then does nothing.
    QPointer<QWidget> content_;
};

}  // namespace

AutoGridView::AutoGridView(double ratio, double expectedHeightRatio, double minimumItemWidth, CellFactory content,
                           QWidget* parent)
    : QWidget(parent),
      ratio_(ratio),
      expectedHeightRatio_(expectedHeightRatio),
      minimumItemWidth_(minimumItemWidth),
      content_(std::move(content))
{
    // The height follows from the layout, so a parent layout must not stretch it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    watchSurroundings();
    relayout();
}

AutoGridView::~AutoGridView()
{
    // Before the members go: a cell's destruction looks them up.
    qDeleteAll(std::exchange(cells_, {}));
}

void AutoGridView::setItemCount(qsizetype count)
{
    count = std::max<qsizetype>(count, 0);
    if (count == itemCount_) return;
    // Collected first and deleted after the loop, since a deletion runs the destroyed handler,
    // which must not touch the map during the walk. Going from 10 items to 7 drops the cells 7, 8
    // and 9.
    QList<QWidget*> dropped;
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it.key() >= count) {
            dropped << it.value();
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    qDeleteAll(dropped);
    itemCount_ = count;
    relayout();
}

void AutoGridView::reloadCells()
{
    // The map is emptied before the widgets die. Only rows near view are made again; a hidden grid
    // waits until it is shown.
    qDeleteAll(std::exchange(cells_, {}));
    makeVisibleCells();
}

void AutoGridView::setReleaseDistance(double screens)
{
    // A negative distance or NaN becomes 0, which turns releasing off.
    releaseDistance_ = screens > 0 ? screens : 0;
    makeVisibleCells();
}

void AutoGridView::setContainerSize(QSizeF size)
{
    // An unchanged size ends here and emits no layoutChanged().
    if (size == containerSize_) return;
    containerSize_ = size;
    relayout();
}

void AutoGridView::followContainer(QWidget* container)
{
    // If the old container is also an ancestor, watchSurroundings() puts the filter back. A null
    // container ends the following and leaves the last size in force.
    if (container_) container_->removeEventFilter(this);
    container_ = container;
    watchSurroundings();
    if (container) setContainerSize(container->size());
}

void AutoGridView::watchSurroundings()
{
    for (const QPointer<QWidget>& ancestor : std::as_const(ancestors_))
        if (ancestor) ancestor->removeEventFilter(this);
    ancestors_.clear();
    // Climbs up to and including the window; nothing beyond it can clip the grid.
    for (QWidget* widget = isWindow() ? nullptr : parentWidget(); widget;
         widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        widget->installEventFilter(this);
        ancestors_ << widget;
    }
    // One filter per object: the container may be one of the ancestors.
    if (container_) container_->installEventFilter(this);
}

qsizetype AutoGridView::rowCount() const
{
    const qint64 columns = std::max<qint64>(layout_.columnCount, 1);
    // Rounds up: 10 items in 4 columns take 2 full rows and 1 started row, so 3.
    return itemCount_ / columns + (itemCount_ % columns != 0 ? 1 : 0);
}

double AutoGridView::gridHeight() const
{
    const auto rows = double(rowCount());
    // Gaps lie only between rows: 3 rows of 100 with a gap of 16 make 332. The max() keeps an
    // empty grid from getting a negative gap.
    return rows * cellHeight() + std::max(rows - 1, 0.0) * layout_.columnGap;
}

QRect AutoGridView::cellGeometry(qsizetype index) const
{
    const qint64 columns = std::max<qint64>(layout_.columnCount, 1);
    const double width = cellWidth();
    const double gap = layout_.columnGap;
    const double rowWidth = double(columns) * width + double(columns - 1) * gap;
    // Centres the row in the grid's real width, which may differ from the container's. With width
    // 500, three cells of 150 and gaps of 16 the row takes 482, so it starts at 9 and index 4 lies
    // at x = 175 in the second row.
    const double left = (this->width() - rowWidth) / 2;
    const double x = left + double(index % columns) * (width + gap);
    const double y = double(index / columns) * (cellHeight() + gap);
    return {pixels(x), pixels(y), lengthPixels(width), lengthPixels(cellHeight())};
}

QSize AutoGridView::sizeHint() const
{
    return {lengthPixels(containerSize_.width()), lengthPixels(gridHeight())};
}

bool AutoGridView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The grid's own width affects only the centring, so the cells are moved without a new layout.
    if (event->type() == QEvent::Resize) placeCells();
    followChange(event->type());
    return handled;
}

bool AutoGridView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the container's size leads to a new layout; other watched widgets merely change what is
    // in view.
    if (watched == container_ && event->type() == QEvent::Resize)
        setContainerSize(static_cast<QResizeEvent*>(event)->size());
    // Whichever widget around the grid a scroll area moves, the rows in view
    // change with it.
    followChange(event->type());
    return QWidget::eventFilter(watched, event);
}

void AutoGridView::followChange(QEvent::Type change)
{
    switch (change) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        makeVisibleCells();
        break;
    // Another chain of widgets around the grid from now on.
    case QEvent::ParentChange:
        // The filters must move to the new ancestors first, or later scrolling there would go
        // unnoticed.
        watchSurroundings();
        makeVisibleCells();
        break;
    default: break;
    }
}

void AutoGridView::relayout()
{
    const GridLayoutResult layout =
        AdaptiveGridLayout::calculate(ratio_, expectedHeightRatio_, minimumItemWidth_, containerSize_);
    // Stored before the height is set: gridHeight() reads it, and setFixedHeight() can resize the
    // widget at once, which places the cells through event().
    layout_ = layout;
    const int height = lengthPixels(gridHeight());
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
    updateGeometry();
    placeCells();
    makeVisibleCells();
    emit layoutChanged();
}

void AutoGridView::placeCells()
{
    for (auto it = cells_.cbegin(); it != cells_.cend(); ++it) it.value()->setGeometry(cellGeometry(it.key()));
}

QRect AutoGridView::visibleArea() const
{
    // An empty area makes makeVisibleCells() return early, so a hidden grid neither makes nor
    // releases cells.
    if (!isVisible()) return {};
    QRect area = rect();
    QPoint offset;
    for (const QWidget* widget = this; !widget->isWindow() && widget->parentWidget();) {
        offset += widget->pos();
        widget = widget->parentWidget();
        area &= widget->rect().translated(-offset);
    }
    return area;
}

void AutoGridView::makeVisibleCells()
{
    const QRect area = visibleArea();
    const double pitch = cellHeight() + layout_.columnGap;
    // Past this check `pitch` is a finite divisor above zero and there is at least one row, so the
    // clamps below have a valid range.
    if (area.isEmpty() || itemCount_ == 0 || !(cellWidth() > 0) || !(cellHeight() > 0) || !std::isfinite(pitch))
        return;
    releaseFarCells(area, pitch);
    const qsizetype rows = rowCount();
    // One row beyond each visible edge, so a short scroll finds its cells made.
    const auto firstRow = std::clamp<qsizetype>(qsizetype(std::floor(area.top() / pitch)) - 1, 0, rows - 1);
    // With a pitch of 116 and an area from 300 to 699, the edges fall in rows 2 and 6, so rows 1
    // to 7 are made, as far as they exist.
    const auto lastRow = std::clamp<qsizetype>(qsizetype(std::floor(area.bottom() / pitch)) + 1, 0, rows - 1);
    const qint64 columns = std::max<qint64>(layout_.columnCount, 1);
    // The last row may be only partly filled.
    const qsizetype end = std::min<qsizetype>(itemCount_, (lastRow + 1) * columns);
    for (qsizetype index = firstRow * columns; index < end; ++index) {
        if (cells_.contains(index)) continue;
        // A null cell is not recorded, so the factory is asked again on the next pass.
        QWidget* cell = content_ ? content_(index, cellWidth(), cellHeight(), this) : nullptr;
        if (!cell) continue;
        // Also covers a factory that ignored the parent it was given. Reparenting hides a widget,
        // and a child added to a visible parent starts hidden, hence the show() below.
        cell->setParent(this);
        cell->setGeometry(cellGeometry(index));
        cell->show();
        cells_.insert(index, cell);
        // A cell deleted by its owner is made again when next in view.
        connect(cell, &QObject::destroyed, this, [this, index, cell] {
            // Compares the address only, as the widget is already being destroyed. A newer cell
            // under the same index is left alone.
            if (cells_.value(index) == cell) cells_.remove(index);
        });
    }
}

void AutoGridView::releaseFarCells(const QRect& area, double pitch)
{
    if (!(releaseDistance_ > 0)) return;
    // Converts screens to pixels: a distance of 2 with 400 visible pixels keeps 800 beyond each
    // edge. When only a sliver is in view, one row serves as the measure.
    const double reach = releaseDistance_ * std::max<double>(area.height(), pitch);
    const double top = area.top() - reach;
    const double bottom = area.bottom() + reach;
    const qint64 columns = std::max<qint64>(layout_.columnCount, 1);
    const QWidget* focus = QApplication::focusWidget();
    QList<QWidget*> released;
    for (auto it = cells_.begin(); it != cells_.end();) {
        QWidget* cell = it.value();
        const double rowTop = double(it.key() / columns) * pitch;
        // A row counts as far only when it lies wholly outside the kept band.
        const bool far = rowTop + cellHeight() < top || rowTop > bottom;
        // A cell that holds the keyboard focus stays, so scrolling away does not take the focus
        // from it.
        if (far && !(focus && (cell == focus || cell->isAncestorOf(focus)))) {
            released << cell;
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    qDeleteAll(released);
}

SimpleAutoGridView::SimpleAutoGridView(double ratio, double expectedHeightRatio, ItemFactory itemContent,
                                       QWidget* parent)
    : AutoGridView(
          ratio, expectedHeightRatio, kMinimumItemWidth,
          [itemContent = std::move(itemContent)](qsizetype index, double, double, QWidget* cellParent) -> QWidget* {
              auto* frame = new CellFrame(cellParent);
              // The frame is the cell even when the factory returns null, so that item stays blank
              // and is not asked for again on each pass. The cell size is ignored here because the
              // frame fits its content whenever the grid resizes it.
              if (itemContent) frame->setContent(itemContent(index, frame));
              return frame;
          },
          parent)
{
}

}  // namespace ZarnUI

#include "moc_AutoGridView.cpp"

/*
 * Lays out cards by index in equal columns and makes them lazily. The grid's width gives the
 * columns, these give the rows and the fixed height, and cardGeometry turns an index into a place.
 * New data, a resize, a show or a scroll each end in makeVisibleCards, which fills the gaps in the
 * index-to-card hash for the rows near the viewport.
 */
#include "CollectionCardGrid.h"

#include "CollectionCard.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace Zarn {

namespace {

constexpr double kRowPitch = CollectionCard::kHeight + CollectionCardGrid::kSpacing;

// Rounds up: 7 items in 3 columns give 9 / 3 = 3 rows, and no items give 0. The column count must
// be at least 1.
qsizetype rowsFor(qsizetype items, int columns) { return (items + columns - 1) / columns; }

}  // namespace

CollectionCardGrid::Columns CollectionCardGrid::columnsFor(double width)
{
    // Written as a negation so that a NaN width ends here too.
    if (!(width > 0)) return {1, 0};
    if (width < kMinimumColumnWidth) return {1, width};
    // Each column but the last brings a gap, so one gap is added to the width before dividing:
    // 1000 gives 1016 / 316, so 3 columns of (1000 - 32) / 3 = 322.67. At 600 one column fits and
    // is capped at 440.
    const int count = std::max(1, int(std::floor((width + kSpacing) / (kMinimumColumnWidth + kSpacing))));
    const double shared = (width - (count - 1) * kSpacing) / count;
    return {count, std::min(shared, kMaximumColumnWidth)};
}

CollectionCardGrid::CollectionCardGrid(OpenAction onOpen, QWidget* parent) : QWidget(parent), onOpen_(std::move(onOpen))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fitHeight();
}

void CollectionCardGrid::setCollections(const QList<ZarnKit::CollectionListItem>& collections)
{
    if (collections == collections_) return;
    // Cards are keyed by index, so they stay right only if the old list is an exact prefix of the
    // new one. An empty old list counts as grown, with no cards to delete.
    const bool grew = collections.size() > collections_.size() &&
                      std::equal(collections_.begin(), collections_.end(), collections.begin());
    if (!grew) qDeleteAll(std::exchange(cards_, {}));
    collections_ = collections;
    fitHeight();
    placeCards();
    makeVisibleCards();
}

void CollectionCardGrid::followScrolling(QScrollArea* area)
{
    // Drops the former area's connection, or its scrolling would go on making cards here.
    if (scrollArea_) disconnect(scrollArea_->verticalScrollBar(), nullptr, this, nullptr);
    scrollArea_ = area;
    if (area) connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &CollectionCardGrid::makeVisibleCards);
    makeVisibleCards();
}

QRect CollectionCardGrid::cardGeometry(qsizetype index) const
{
    const Columns columns = this->columns();
    const double rowWidth = columns.count * columns.width + (columns.count - 1) * kSpacing;
    // At width 600 the single column of 440 starts at (600 - 440) / 2 = 80. At 1000, index 4 is
    // column 1 of row 1, so its left is 338.67, rounded to 339, and its top 236.
    const double left = (width() - rowWidth) / 2 + double(index % columns.count) * (columns.width + kSpacing);
    const double top = double(index / columns.count) * kRowPitch;
    return {int(std::lround(left)), int(std::lround(top)), int(std::lround(columns.width)), CollectionCard::kHeight};
}

int CollectionCardGrid::heightForWidth(int width) const
{
    const qsizetype rows = rowsFor(collections_.size(), columnsFor(width).count);
    // The last row has no gap below it: 3 rows take 3 * 236 - 16 = 692. Zero rows are split off,
    // as they would give -16.
    return rows == 0 ? 0 : int(rows * kRowPitch - kSpacing);
}

QSize CollectionCardGrid::sizeHint() const
{
    const int width = int(kMaximumColumnWidth);
    return {width, heightForWidth(width)};
}

void CollectionCardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
    placeCards();
    makeVisibleCards();
}

void CollectionCardGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Cards are not made while the grid is hidden, so the first ones may be due now.
    makeVisibleCards();
}

void CollectionCardGrid::fitHeight()
{
    // Its width decides its height: fixed anew for every width it is given.
    const int height = heightForWidth(width());
    // Fixing the height can bring on another resize; the test ends that chain, because the height
    // depends on the width alone.
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

void CollectionCardGrid::placeCards()
{
    for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) it.value()->setGeometry(cardGeometry(it.key()));
}

void CollectionCardGrid::makeVisibleCards()
{
    if (!isVisible() || collections_.isEmpty() || width() <= 0) return;
    QRect visible = rect();
    // mapFrom needs an ancestor, hence the test. The viewport's origin is expressed in the grid's
    // coordinates and the grid is cut to that window.
    if (scrollArea_ && scrollArea_->viewport()->isAncestorOf(this))
        visible &= QRect(mapFrom(scrollArea_->viewport(), QPoint(0, 0)), scrollArea_->viewport()->size());
    if (visible.isEmpty()) return;
    const int columns = this->columns().count;
    const qsizetype rows = rowsFor(collections_.size(), columns);
    // One row beyond each visible edge, so a short scroll finds its cards made.
    const auto firstRow = std::clamp<qsizetype>(qsizetype(visible.top() / kRowPitch) - 1, 0, rows - 1);
    // With 3 columns and 500 to 1099 visible, the rows are 2 - 1 = 1 to 4 + 1 = 5, so indexes 3 to
    // 17 are made if the list is that long.
    const auto lastRow = std::clamp<qsizetype>(qsizetype(visible.bottom() / kRowPitch) + 1, 0, rows - 1);
    const qsizetype end = std::min<qsizetype>(collections_.size(), (lastRow + 1) * columns);
    for (qsizetype index = firstRow * columns; index < end; ++index) {
        if (cards_.contains(index)) continue;
        const ZarnKit::CollectionListItem& collection = collections_.at(index);
        // The item is captured by value, so the click does not depend on the list still holding
        // it.
        auto* card = new CollectionCard(collection, [this, collection] {
            if (onOpen_) onOpen_(collection);
        }, this);
        card->setGeometry(cardGeometry(index));
        // A child added to a parent that is already visible stays hidden until shown.
        card->show();
        cards_.insert(index, card);
    }
}

}  // namespace Zarn

#include "moc_CollectionCardGrid.cpp"

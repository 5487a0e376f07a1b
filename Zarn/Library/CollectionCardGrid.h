#pragma once

#include "ZarnKit/API/CollectionListResponse.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace Zarn {

class CollectionCard;

// The cards of the collections list in as many columns of 300 to 440 as its
// width holds (16 apart, the rows too), centred. It is as high as all its rows
// and sits in a scroll area; a card is made when its row comes within a row of
// the visible area and is kept from then on.
class CollectionCardGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumColumnWidth = 300;
    static constexpr double kMaximumColumnWidth = 440;
    static constexpr double kSpacing = 16;

    struct Columns {
        int count = 1;
        double width = 0;
        friend bool operator==(const Columns&, const Columns&) = default;
    };
    // The adaptive columns for `width`: all that fit at the minimum width,
    // sharing the width, none wider than the maximum; one column as wide as
    // the grid when not even one fits.
    static Columns columnsFor(double width);

    using OpenAction = std::function<void(const ZarnKit::CollectionListItem& collection)>;
    CollectionCardGrid(OpenAction onOpen, QWidget* parent = nullptr);

    // Keeps the cards of a list that only grew at its end; makes them anew otherwise.
    void setCollections(const QList<ZarnKit::CollectionListItem>& collections);
    const QList<ZarnKit::CollectionListItem>& collections() const { return collections_; }
    // Makes the cards that come into view as `area` scrolls.
    void followScrolling(QScrollArea* area);

    Columns columns() const { return columnsFor(width()); }
    QRect cardGeometry(qsizetype index) const;
    // The card of item `index`; null while it has not been made.
    CollectionCard* card(qsizetype index) const { return cards_.value(index); }
    qsizetype cardCount() const { return cards_.size(); }

    // All its rows at `width`; it keeps the height of its current width.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitHeight();
    void placeCards();
    void makeVisibleCards();

    OpenAction onOpen_;
    QList<ZarnKit::CollectionListItem> collections_;
    QHash<qsizetype, CollectionCard*> cards_;
    QPointer<QScrollArea> scrollArea_;
};

}  // namespace Zarn

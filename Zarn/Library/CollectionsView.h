#pragma once

#include "CollectionsViewModel.h"

#include "Zarn/Navigation/ScreenContext.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QAction;
class QLabel;
class QScrollArea;

namespace Zarn {

class CollectionCardGrid;
class ErrorView;

// The collections page: the cards in adaptive columns with "Load More" below
// them while more pages exist, six pulsing placeholders while the first load
// runs with nothing to show, the error placeholder only while the list is
// empty. A card pushes the collection's detail. The first appearance shows the
// cached page, then loads page 1; "Refresh" (F5, also in the page's context
// menu) loads page 1 again, as pull-to-refresh would.
class CollectionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPlaceholderCount = 6;

    explicit CollectionsView(ScreenContext context, QWidget* parent = nullptr);

    CollectionsViewModel& model() { return model_; }
    QScrollArea* scrollArea() const { return scroll_; }
    CollectionCardGrid* grid() const { return grid_; }
    QAbstractButton* loadMoreButton() const { return loadMore_; }
    QLabel* loadMoreLabel() const { return loadMoreLabel_; }
    // Null while the list is not empty or nothing failed.
    ErrorView* errorView() const { return errorView_; }
    // The loading placeholders; hidden unless the first load runs with nothing to show.
    QWidget* placeholders() const { return placeholders_; }
    QAction* refreshAction() const { return refresh_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openCollection(const ZarnKit::CollectionListItem& collection);
    void updateContent();
    void placeErrorView();

    ScreenContext context_;
    CollectionsViewModel model_;
    QWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    CollectionCardGrid* grid_ = nullptr;
    QAbstractButton* loadMore_ = nullptr;
    QWidget* loadMoreSpinner_ = nullptr;
    QLabel* loadMoreLabel_ = nullptr;
    QWidget* placeholders_ = nullptr;
    ErrorView* errorView_ = nullptr;
    QAction* refresh_ = nullptr;
};

}  // namespace Zarn

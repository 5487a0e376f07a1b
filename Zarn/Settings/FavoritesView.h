#pragma once

#include "FavoritesState.h"

#include "Zarn/Navigation/ScreenContext.h"

#include <QWidget>

class QScrollArea;

namespace ZarnUI {
class AutoGridView;
}

namespace Zarn {

class ErrorView;
class FavoritesSkeletonView;

// The favourites pane, "My Favorites": the state's thumbnails in an adaptive
// portrait grid (a click opens the wallpaper's detail page through the
// context), else the error placeholder at 60 % of the pane's height, else the
// skeleton while loading, else the empty state. The first appearance loads;
// the state reloads itself on store changes and sign-ins; the window's
// activation only asks for a synchronisation.
class FavoritesView : public QWidget {
    Q_OBJECT
public:
    enum class Content { grid, error, skeleton, empty };

    FavoritesView(ScreenContext context, FavoritesState::Sources sources, QWidget* parent = nullptr);

    FavoritesState& state() const { return *state_; }
    Content content() const { return content_; }
    ZarnUI::AutoGridView* grid() const { return grid_; }
    ErrorView* errorView() const { return errorView_; }
    FavoritesSkeletonView* skeleton() const { return skeleton_; }
    QWidget* emptyState() const { return empty_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeGridItem(qsizetype index, double width, double height, QWidget* parent);
    QWidget* makeEmptyState();
    void wallpapersChanged();
    void showContent();
    void fitToPane();
    void openWallpaper(qint64 wallpaperId);

    ScreenContext context_;
    FavoritesState* state_;
    QList<FavoriteWallpaper> wallpapers_;
    Content content_ = Content::empty;
    QScrollArea* scroll_;
    QWidget* gridArea_;
    ZarnUI::AutoGridView* grid_;
    ErrorView* errorView_;
    QWidget* skeletonArea_;
    FavoritesSkeletonView* skeleton_;
    QWidget* empty_;
};

}  // namespace Zarn

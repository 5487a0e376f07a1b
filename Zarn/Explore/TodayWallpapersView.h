#pragma once

#include "TodayWallpapersViewModel.h"

#include "Zarn/Navigation/ScreenContext.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace ZarnUI {
class AutoGridView;
}

namespace Zarn {

// The daily wallpapers page: one section per issue ("Issue N" over a grid of
// its wallpapers), newest first, "Load more" under the last one while nothing
// loads (a spinner while a further page loads), three placeholder sections
// while the first page loads with nothing to show. A wallpaper opens its
// detail; the dice in the toolbar sets a random wallpaper. The first
// appearance shows the cached feed, then loads the newest page.
class TodayWallpapersView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCellRatio = 1.78;
    static constexpr double kExpectedHeightRatio = 0.25;
    static constexpr double kMinimumItemWidth = 100;
    static constexpr int kPlaceholderSections = 3;

    explicit TodayWallpapersView(ScreenContext context, QWidget* parent = nullptr);

    TodayWallpapersViewModel& model() { return model_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QAbstractButton* randomButton() const { return random_; }
    QAbstractButton* loadMoreButton() const { return loadMore_; }
    QWidget* progressRow() const { return progressRow_; }
    QWidget* placeholders() const { return placeholders_; }
    // The section headers and grids shown, in order.
    QList<QLabel*> sectionHeaders() const;
    QList<ZarnUI::AutoGridView*> sectionGrids() const;
    // The size every grid lays itself out against: the page's content area,
    // less the side padding, never below 0 wide.
    static QSizeF gridContainerSize(QSize contentArea);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ShownSection {
        IssueSection section;
        QWidget* widget;
        QLabel* header;
        ZarnUI::AutoGridView* grid;
    };

    ShownSection makeSection(const IssueSection& section, QWidget* parent);
    void showSections();
    void updateFooter();
    void layOutGrids();
    void open(qint64 wallpaperId);

    ScreenContext context_;
    TodayWallpapersViewModel model_;
    QScrollArea* scroll_ = nullptr;
    QAbstractButton* random_ = nullptr;
    QWidget* placeholders_ = nullptr;
    QList<ZarnUI::AutoGridView*> placeholderGrids_;
    QWidget* sectionsBox_ = nullptr;
    QList<ShownSection> sections_;
    QWidget* progressRow_ = nullptr;
    QAbstractButton* loadMore_ = nullptr;
};

}  // namespace Zarn

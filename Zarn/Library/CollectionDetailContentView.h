#pragma once

#include "CollectionDetailHeader.h"
#include "CollectionDetailWallpaperType.h"

#include "Zarn/Common/ErrorView.h"

#include "Platform/LinkOpener.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ZarnUI {
class AutoGridView;
}

namespace Zarn {

class CollectionDetailContentHeaderView;
class CollectionDetailSkeletonView;
class ParallaxHeaderView;

// What a detail page hands its layout: the page's id and item types are its
// own (text and collection wallpapers, integers and tag wallpapers).
template <typename Id, CollectionDetailWallpaperType Item>
struct CollectionDetailContent {
    Id id;
    QString name;  // the title, shown as given
    QList<Item> wallpapers;
    bool showSkeleton = false;
    std::optional<ErrorViewState> errorState;
    std::optional<CollectionDetailHeader> header;
    std::optional<QUrl> headerImageURL;
    std::function<void(const QUrl&)> handleHeaderLinkTapped;
    std::function<void(const Item&)> handleWallpaperTapped;
    std::function<void()> handleRefresh;
};

// The shared layout of the collection and tag detail pages, from the top:
// the title row; the header image (when there is one: it runs up under the
// title row, stretches while pulled down and fades as the page scrolls up,
// with the body over its lowest 88); the header block, at most 760 wide;
// then one of the grid of thumbnails, the error placeholder (only without
// items) or the loading skeleton (without items and error). Loads nothing
// itself; every action goes back to the page. Links inside the header's
// Markdown go to the link opener (http and https only, the rest refused and
// logged).
class CollectionDetailContentView : public QWidget {
    Q_OBJECT
public:
    enum class Body { grid, error, skeleton, nothing };

    static constexpr double kGridRatio = 1.618;
    static constexpr double kGridExpectedHeightRatio = 0.32;
    static constexpr double kGridMinimumItemWidth = 100;
    static constexpr int kHeaderOverlap = 88;
    static constexpr int kHeaderBlockMaximumWidth = 760;
    static constexpr int kThumbnailCornerRadius = 12;

    // Which body shows: items win over an error, an error over the skeleton.
    static Body bodyFor(bool hasWallpapers, bool hasError, bool showSkeleton);

    explicit CollectionDetailContentView(std::shared_ptr<Platform::LinkOpener> linkOpener, QWidget* parent = nullptr);
    ~CollectionDetailContentView() override;

    template <typename Id, CollectionDetailWallpaperType Item>
    void setContent(const CollectionDetailContent<Id, Item>& content)
    {
        QList<CollectionDetailThumbnail> thumbnails;
        thumbnails.reserve(content.wallpapers.size());
        for (const Item& item : content.wallpapers) thumbnails << collectionDetailThumbnail(item);
        Shown shown{content.name, std::move(thumbnails), content.showSkeleton, content.errorState, content.header,
                    content.headerImageURL};
        Actions actions{content.handleHeaderLinkTapped,
                        [items = content.wallpapers, tapped = content.handleWallpaperTapped](qsizetype index) {
                            if (tapped && index >= 0 && index < items.size()) tapped(items.at(index));
                        },
                        content.handleRefresh};
        apply(std::move(shown), std::move(actions));
    }

    QString name() const { return shown_.name; }
    Body body() const { return body_; }
    double scrollOffset() const { return scrollOffset_; }
    // How far the body is moved up over the header image: 88 with one, else 0.
    int headerOverlap() const;

    QLabel* titleLabel() const { return title_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Null while that part is not shown.
    ParallaxHeaderView* headerImage() const { return headerImage_; }
    CollectionDetailContentHeaderView* headerBlock() const { return headerBlock_; }
    ZarnUI::AutoGridView* grid() const { return grid_; }
    ErrorView* errorView() const { return error_; }
    CollectionDetailSkeletonView* skeleton() const { return skeleton_; }
    // The top of the body in the scrolled content.
    int bodyTop() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        QString name;
        QList<CollectionDetailThumbnail> wallpapers;
        bool showSkeleton = false;
        std::optional<ErrorViewState> errorState;
        std::optional<CollectionDetailHeader> header;
        std::optional<QUrl> headerImageURL;
    };
    struct Actions {
        std::function<void(const QUrl&)> headerLinkTapped;
        std::function<void(qsizetype index)> wallpaperTapped;
        std::function<void()> refresh;
    };

    void apply(Shown shown, Actions actions);
    void updateHeaderImage();
    void updateHeaderBlock();
    void updateBody(bool wallpapersChanged);
    void clearBody();
    void placeChrome();
    void placeHeaderImage();
    void updateContainerSizes();
    void setScrollOffset(double offset);
    QWidget* makeThumbnail(qsizetype index, double width, double height, QWidget* parent);

    const std::shared_ptr<Platform::LinkOpener> linkOpener_;
    Shown shown_;
    Actions actions_;
    bool hasContent_ = false;
    Body body_ = Body::nothing;
    double scrollOffset_ = 0;

    QWidget* titleBar_;
    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* canvas_;
    QWidget* headerSpacer_;
    QVBoxLayout* headerBlockHolder_;
    QVBoxLayout* bodyHolder_;
    ParallaxHeaderView* headerImage_ = nullptr;
    CollectionDetailContentHeaderView* headerBlock_ = nullptr;
    QWidget* bodyWidget_ = nullptr;
    ZarnUI::AutoGridView* grid_ = nullptr;
    ErrorView* error_ = nullptr;
    CollectionDetailSkeletonView* skeleton_ = nullptr;
};

}  // namespace Zarn

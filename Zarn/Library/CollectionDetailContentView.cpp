/*
 * Shows a collection's page as a scrolling column with a title row laid over it. apply stores the
 * new state and callbacks, compares the state with the former one and rebuilds just the parts that
 * differ; the body is one of grid, error, skeleton or nothing. The header image lies outside the
 * column's layout: an empty spacer keeps its place, and its geometry is set by hand from the
 * scroll offset and the canvas width. Resizes reach the hand-placed parts through resizeEvent and
 * an event filter.
 */
#include "CollectionDetailContentView.h"

#include "Zarn/Common/ServerText.h"

#include "CollectionDetailContentHeaderView.h"
#include "CollectionDetailSkeletonView.h"
#include "ParallaxHeaderView.h"
#include "RoundedCornersEffect.h"

#include "Zarn/Common/WallpaperImageView.h"

#include "ZarnUI/AutoGridView.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace Zarn {

namespace {
constexpr int kSideMargin = 16;
constexpr int kHeaderBlockTop = 24;
constexpr int kGridTop = 16;
constexpr int kSkeletonTop = 16;
constexpr int kSkeletonBottom = 24;

// The layout makes the content a child of the holder, so retiring the holder later disposes of
// both.
QWidget* paddedHolder(QWidget* content, QMargins margins, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(content);
    return holder;
}

// Parts go later, not at once: the press of a button inside them (such as
// "Try again") may be what replaced them.
void retire(QWidget* part)
{
    if (!part) return;
    // A layout skips hidden widgets, so the replacement does not share the column with the old
    // part until that is deleted.
    part->hide();
    part->deleteLater();
}
}  // namespace

// The order is a ranking: with wallpapers and an error at once the grid stays, so a failed refresh
// does not take away what is already shown, and an error outranks the skeleton.
CollectionDetailContentView::Body CollectionDetailContentView::bodyFor(bool hasWallpapers, bool hasError, bool showSkeleton)
{
    if (hasWallpapers) return Body::grid;
    if (hasError) return Body::error;
    if (showSkeleton) return Body::skeleton;
    return Body::nothing;
}

CollectionDetailContentView::CollectionDetailContentView(std::shared_ptr<Platform::LinkOpener> linkOpener, QWidget* parent)
    : QWidget(parent), linkOpener_(std::move(linkOpener))
{
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("collectionDetail.scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);

    // Made without a parent because setWidget hands it to the scroll area.
    canvas_ = new QWidget;
    canvas_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(canvas_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Holds the place of the header image above the body, less the overlap.
    headerSpacer_ = new QWidget(canvas_);
    // Shorter than the image by the overlap, so what follows in the column starts on the image's
    // lower edge.
    headerSpacer_->setFixedHeight(int(ParallaxHeaderView::kHeight) - kHeaderOverlap);
    headerSpacer_->hide();
    column->addWidget(headerSpacer_);
    headerBlockHolder_ = new QVBoxLayout;
    headerBlockHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(headerBlockHolder_);
    bodyHolder_ = new QVBoxLayout;
    bodyHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bodyHolder_);
    column->addStretch(1);
    scroll_->setWidget(canvas_);
    // The header image is in no layout, so a new canvas width has to be noticed here to stretch
    // it.
    canvas_->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { setScrollOffset(value); });

    titleBar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(titleBar_);
    bar->setContentsMargins(kSideMargin, 10, kSideMargin, 10);
    title_ = new QLabel(titleBar_);
    title_->setObjectName(QStringLiteral("screenTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(ZarnUI::font(ZarnUI::TextStyle::headline));
    bar->addWidget(title_);
    bar->addStretch(1);
    // Keeps the title above the scroll area, which reaches up behind it when there is a header
    // image.
    titleBar_->raise();
    placeChrome();
}

CollectionDetailContentView::~CollectionDetailContentView() = default;

int CollectionDetailContentView::headerOverlap() const { return headerImage_ ? kHeaderOverlap : 0; }

int CollectionDetailContentView::bodyTop() const
{
    // The first thing below the header image's place.
    if (headerBlock_) return headerBlock_->parentWidget()->y();
    if (bodyWidget_) return bodyWidget_->y();
    return headerSpacer_->isVisible() ? headerSpacer_->height() : 0;
}

void CollectionDetailContentView::apply(Shown shown, Actions actions)
{
    // Stored on each call without a comparison. The callbacks below look up actions_ when they
    // run, so parts that are kept still use the latest ones.
    actions_ = std::move(actions);
    // The first call counts as a change in every part, since a state equal to the default one
    // would otherwise set nothing up.
    const bool first = !std::exchange(hasContent_, true);
    // The new state must be in place before the update methods run, because they read shown_ and
    // not an argument.
    const Shown old = std::exchange(shown_, std::move(shown));
    if (first || old.name != shown_.name) {
        title_->setText(shownServerLabel(shown_.name));
        setWindowTitle(shownServerLabel(shown_.name));
    }
    if (first || old.headerImageURL != shown_.headerImageURL) updateHeaderImage();
    if (first || old.header != shown_.header) updateHeaderBlock();
    updateBody(first || old.wallpapers != shown_.wallpapers);
}

void CollectionDetailContentView::updateHeaderImage()
{
    delete std::exchange(headerImage_, nullptr);
    if (shown_.headerImageURL) {
        headerImage_ = new ParallaxHeaderView(*shown_.headerImageURL, canvas_);
        headerImage_->setObjectName(QStringLiteral("parallaxHeader"));
        // Puts the image behind the column's widgets, so the header block that overlaps it is
        // drawn on top.
        headerImage_->lower();
        headerImage_->show();
    }
    headerSpacer_->setVisible(headerImage_ != nullptr);
    // The image's presence decides where the scroll area starts, so that is settled before the
    // image is sized to the canvas.
    placeChrome();
    placeHeaderImage();
}

void CollectionDetailContentView::updateHeaderBlock()
{
    // The holder is retired, not just the block, or its margins would be left behind in the
    // column.
    if (headerBlock_) retire(headerBlock_->parentWidget());
    headerBlock_ = nullptr;
    if (!shown_.header) return;
    auto* holder = new QWidget(canvas_);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(kSideMargin, kHeaderBlockTop, kSideMargin, 0);
    row->setSpacing(0);
    headerBlock_ = new CollectionDetailContentHeaderView(
        *shown_.header,
        [this](const QUrl& url) {
            // Goes through actions_ at the tap, whereas the opener below is captured by value and
            // shared with the Markdown view's handler.
            if (actions_.headerLinkTapped) actions_.headerLinkTapped(url);
        },
        [opener = linkOpener_](const QUrl& url) {
            // Only http and https leave; the opener logs what it refuses.
            if (opener) opener->open(url);
        },
        holder);
    headerBlock_->setMaximumWidth(kHeaderBlockMaximumWidth);
    headerBlock_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The block takes the row's width up to its maximum.
    row->addWidget(headerBlock_, 1);
    row->addStretch(0);
    headerBlockHolder_->addWidget(holder);
}

void CollectionDetailContentView::clearBody()
{
    // The three pointers below lead into this widget, which is still alive until the deferred
    // deletion; they are cleared so that no later call uses a retired part.
    retire(std::exchange(bodyWidget_, nullptr));
    grid_ = nullptr;
    error_ = nullptr;
    skeleton_ = nullptr;
}

void CollectionDetailContentView::updateBody(bool wallpapersChanged)
{
    const Body body = bodyFor(!shown_.wallpapers.isEmpty(), shown_.errorState.has_value(), shown_.showSkeleton);
    // A body of the same kind is kept. A grid reloads its cells in place if the wallpapers
    // changed, a skeleton stays as it is, and an error with an equal state returns too; an error
    // with another state falls through and is rebuilt.
    if (body == body_ && bodyWidget_) {
        if (body == Body::grid && wallpapersChanged) {
            // The count has to follow the list, since makeThumbnail looks each index up in
            // shown_.wallpapers.
            grid_->setItemCount(shown_.wallpapers.size());
            grid_->reloadCells();
        }
        if (body != Body::error || error_->state() == *shown_.errorState) return;
    }
    clearBody();
    body_ = body;
    switch (body) {
    case Body::grid:
        grid_ = new ZarnUI::AutoGridView(kGridRatio, kGridExpectedHeightRatio, kGridMinimumItemWidth,
                                         [this](qsizetype index, double width, double height, QWidget* parent) {
                                             return makeThumbnail(index, width, height, parent);
                                         });
        grid_->setObjectName(QStringLiteral("collectionDetail.grid"));
        bodyWidget_ = paddedHolder(grid_, QMargins(kSideMargin, kGridTop, kSideMargin, 0), canvas_);
        grid_->setItemCount(shown_.wallpapers.size());
        break;
    case Body::error:
        bodyWidget_ = new QWidget(canvas_);
        error_ = new ErrorView(*shown_.errorState, [this] {
            if (actions_.refresh) actions_.refresh();
        }, bodyWidget_);
        // The error view is in no layout; its place is set when this holder is resized.
        bodyWidget_->installEventFilter(this);
        break;
    case Body::skeleton:
        skeleton_ = new CollectionDetailSkeletonView;
        bodyWidget_ = paddedHolder(skeleton_, QMargins(kSideMargin, kSkeletonTop, kSideMargin, kSkeletonBottom), canvas_);
        break;
    case Body::nothing:
        // Leaves bodyWidget_ null, which bodyTop and the shortcut above both test for.
        return;
    }
    bodyHolder_->addWidget(bodyWidget_);
    // A new grid or error view does not know the page's size yet, and no resize need follow.
    updateContainerSizes();
}

// Called by the grid for a cell. The tap reports the index and not the item, so cells must be
// reloaded when the list changes, as updateBody does.
QWidget* CollectionDetailContentView::makeThumbnail(qsizetype index, double width, double height, QWidget* parent)
{
    const CollectionDetailThumbnail& item = shown_.wallpapers.at(index);
    auto* view = new WallpaperImageView(item.mediumThumbnail, item.livePhotoVideoURL, item.identifier, true,
                                        [this, index] {
                                            if (actions_.wallpaperTapped) actions_.wallpaperTapped(index);
                                        },
                                        parent);
    view->resize(qRound(width), qRound(height));
    view->setGraphicsEffect(new RoundedCornersEffect(kThumbnailCornerRadius, view));
    return view;
}

void CollectionDetailContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChrome();
    updateContainerSizes();
}

bool CollectionDetailContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == canvas_) placeHeaderImage();
        // The placeholder fills the page's area, moved up by a tenth of its height.
        if (error_ && watched == bodyWidget_)
            error_->setGeometry(0, -qRound(height() / 10.0), bodyWidget_->width(), height());
    }
    // The events are watched, not consumed, so the widgets still handle them.
    return QWidget::eventFilter(watched, event);
}

void CollectionDetailContentView::placeChrome()
{
    const int barHeight = titleBar_->sizeHint().height();
    titleBar_->setGeometry(0, 0, width(), barHeight);
    // Under a header image the content runs up behind the title row.
    const int top = headerImage_ ? 0 : barHeight;
    scroll_->setGeometry(0, top, width(), std::max(0, height() - top));
}

void CollectionDetailContentView::placeHeaderImage()
{
    if (!headerImage_) return;
    const ParallaxHeaderGeometry geometry = ParallaxHeaderView::geometryFor(scrollOffset_);
    headerImage_->setScrollOffset(scrollOffset_);
    // The image is a child of the canvas and scrolls with it, so this offset is in canvas
    // coordinates and has to be set again for each scroll position.
    headerImage_->setGeometry(0, int(std::lround(geometry.offset)), canvas_->width(), int(std::lround(geometry.height)));
}

void CollectionDetailContentView::updateContainerSizes()
{
    // The grid gets the width left between its margins, 968 of 1000, and the page's height rather
    // than its own.
    if (grid_) grid_->setContainerSize(QSizeF(width() - 2 * kSideMargin, height()));
    // Fixes the holder at the page's height; the resize this causes then places the error view in
    // eventFilter.
    if (error_) bodyWidget_->setFixedHeight(height());
}

void CollectionDetailContentView::setScrollOffset(double offset)
{
    // Kept because a canvas resize or a new image also places the header and needs the current
    // offset.
    scrollOffset_ = offset;
    placeHeaderImage();
}

}  // namespace Zarn

#include "moc_CollectionDetailContentView.cpp"

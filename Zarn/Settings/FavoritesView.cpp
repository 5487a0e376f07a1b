/*
 * Shows one of four sibling areas in a scrolling body: cards, error, skeleton or empty state. The
 * state's signals lead to showContent(), which picks the area from the current rows, error and
 * loading flag; changed rows are first copied into wallpapers_ and handed to the grid, which calls
 * back into makeGridItem() by index. An event filter on the viewport passes the pane's size on to
 * the grid and the error view, and the same filter on the cards keeps their rounded clip in step.
 */
#include "FavoritesView.h"

#include "FavoriteArtwork.h"
#include "FavoritesSkeletonView.h"

#include "Zarn/Common/ErrorView.h"
#include "Zarn/Common/FirstAppearModifier.h"
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Navigation/ScreenTitle.h"

#include "ZarnUI/AutoGridView.h"
#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include "Platform/NotificationCenter.h"

#include <QEvent>
#include <QLabel>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Zarn {

namespace {

// The skeleton's cards have the same 1.618 proportion and the same radius of 12, so a change here
// has to be made there too, or the cards jump when loading ends.
constexpr double kItemRatio = 1.618;
constexpr double kExpectedHeightRatio = 0.5;
constexpr double kMinimumItemWidth = 100;
constexpr int kFavoritesGridPadding = 16;
constexpr qreal kItemCornerRadius = 12;
constexpr double kErrorHeightShare = 0.6;
constexpr int kEmptyImageSide = 48;
// Cards farther than this many pane heights from view go, with their pictures
// (the image pipeline's caches bring them back): memory stays bounded however
// far the list is scrolled.
constexpr double kCardReleaseScreens = 2;

// The opacity goes into the palette's text colour, so no graphics effect is needed. Plain text
// keeps a translation from being read as markup.
QLabel* whiteText(const QString& text, ZarnUI::TextStyle style, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setFont(ZarnUI::font(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ZarnUI::withOpacity(Qt::white, opacity));
    label->setPalette(palette);
    return label;
}

// A region has whole-pixel edges, so the curve is flattened to an integer polygon. Used as a
// widget mask it also cuts mouse input: a click on a clipped corner misses the card.
QRegion roundedRegion(QSize size, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace

FavoritesView::FavoritesView(ScreenContext context, FavoritesState::Sources sources, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), state_(new FavoritesState(std::move(sources), this))
{
    //: Title of the favourites pane.
    setWindowTitle(tr("My Favorites"));
    QVBoxLayout* outer = makeTitledScreenLayout(this);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("favorites.scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    // The viewport is watched rather than this widget because a vertical scroll bar that appears
    // narrows the viewport while the pane keeps its size.
    scroll_->viewport()->installEventFilter(this);
    outer->addWidget(scroll_, 1);

    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    gridArea_ = new QWidget(body);
    auto* gridLayout = new QVBoxLayout(gridArea_);
    gridLayout->setContentsMargins(kFavoritesGridPadding, kFavoritesGridPadding, kFavoritesGridPadding, 0);
    grid_ = new ZarnUI::AutoGridView(kItemRatio, kExpectedHeightRatio, kMinimumItemWidth,
                                     [this](qsizetype index, double width, double height, QWidget* cellParent) {
                                         return makeGridItem(index, width, height, cellParent);
                                     },
                                     gridArea_);
    grid_->setObjectName(QStringLiteral("favorites.grid"));
    grid_->setReleaseDistance(kCardReleaseScreens);
    gridLayout->addWidget(grid_);
    stack->addWidget(gridArea_);

    errorView_ = new ErrorView(ErrorViewState::defaultAPIError, [this] {
        // The returned task is dropped on purpose: the coroutine runs on, and its outcome arrives
        // through the state's signals.
        [[maybe_unused]] auto refreshing = state_->refresh();
    }, body);
    errorView_->setObjectName(QStringLiteral("favorites.error"));
    stack->addWidget(errorView_, 0, Qt::AlignHCenter);

    skeletonArea_ = new QWidget(body);
    auto* skeletonLayout = new QVBoxLayout(skeletonArea_);
    skeletonLayout->setContentsMargins(kFavoritesGridPadding, kFavoritesGridPadding, kFavoritesGridPadding, 0);
    skeleton_ = new FavoritesSkeletonView(skeletonArea_);
    skeleton_->setObjectName(QStringLiteral("favorites.skeleton"));
    skeletonLayout->addWidget(skeleton_);
    stack->addWidget(skeletonArea_);

    // Built without a parent; the next line hands it to the body, which then owns it.
    empty_ = makeEmptyState();
    empty_->setParent(body);
    stack->addWidget(empty_);
    // Takes the height left over, so the visible area stays at the top of the pane.
    stack->addStretch(1);
    scroll_->setWidget(body);

    connect(state_, &FavoritesState::favoritesChanged, this, &FavoritesView::wallpapersChanged);
    connect(state_, &FavoritesState::errorChanged, this, &FavoritesView::showContent);
    connect(state_, &FavoritesState::isLoadingChanged, this, &FavoritesView::showContent);
    state_->observeChanges(Platform::NotificationCenter::defaultCenter());
    // Nothing is loaded or loading yet, so this settles on the empty state; the refresh at first
    // appearance then turns it into the skeleton.
    showContent();
    onFirstAppear(this, [this] { [[maybe_unused]] auto refreshing = state_->refresh(); });
}

QWidget* FavoritesView::makeEmptyState()
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("favorites.empty"));
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(32, 80, 32, 0);
    layout->setSpacing(16);
    auto* image = new QLabel(empty);
    image->setObjectName(QStringLiteral("favorites.empty.image"));
    image->setPixmap(favoriteArtwork(kEmptyImageSide, ZarnUI::withOpacity(Qt::white, 0.3), devicePixelRatioF()));
    image->setFixedSize(kEmptyImageSide, kEmptyImageSide);
    layout->addWidget(image, 0, Qt::AlignHCenter);
    //: Heading of the favourites pane when nothing is stored.
    layout->addWidget(whiteText(tr("No favorites yet"), ZarnUI::TextStyle::title3, 0.6, empty));
    //: Hint of the favourites pane when nothing is stored.
    layout->addWidget(whiteText(tr("Tap the favorite icon on wallpapers to add them to your favorites"),
                                ZarnUI::TextStyle::callout, 0.4, empty));
    return empty;
}

QWidget* FavoritesView::makeGridItem(qsizetype index, double width, double height, QWidget* parent)
{
    // An index outside the rows gives a default-constructed item instead of an assertion.
    const FavoriteWallpaper item = wallpapers_.value(index);
    // The click handler keeps the id, not the index, so a card opens the wallpaper it was built
    // for even after the rows have moved.
    auto* view = new WallpaperImageView(item.mediumThumbnail, item.livePhotoVideoURL, item.identifier, true,
                                        [this, id = item.id] { openWallpaper(id); }, parent);
    view->resize(qRound(width), qRound(height));
    // The grid re-places kept cells: the rounded clip follows each size.
    view->setMask(roundedRegion(view->size(), kItemCornerRadius));
    view->installEventFilter(this);
    return view;
}

void FavoritesView::openWallpaper(qint64 wallpaperId)
{
    const OpenWallpaperOptions options{
        .from = {ZarnKit::ZarnAnalytics::ViewWallpaperFrom::Simple::favorites},
        .initialAction = std::nullopt,
    };
    // A context without this callback makes the click do nothing.
    if (context_.openWallpaper) context_.openWallpaper(wallpaperId, options);
}

void FavoritesView::wallpapersChanged()
{
    // The rows are replaced before the grid is touched, because makeGridItem() looks them up by
    // index. showContent() comes last, as it decides by these same rows.
    wallpapers_ = state_->wallpapers();
    grid_->reloadCells();
    grid_->setItemCount(wallpapers_.size());
    showContent();
}

// Rows win over everything else: with 5 rows on show, a reload or a failed one leaves the grid in
// place. Without rows an error comes before loading, and a retry still reaches the skeleton
// because refresh() clears the error as it starts.
void FavoritesView::showContent()
{
    if (!wallpapers_.isEmpty()) {
        content_ = Content::grid;
    } else if (state_->error()) {
        content_ = Content::error;
    } else if (state_->isLoading()) {
        content_ = Content::skeleton;
    } else {
        content_ = Content::empty;
    }
    gridArea_->setVisible(content_ == Content::grid);
    errorView_->setVisible(content_ == Content::error);
    skeletonArea_->setVisible(content_ == Content::skeleton);
    empty_->setVisible(content_ == Content::empty);
    fitToPane();
}

void FavoritesView::fitToPane()
{
    const QSize pane = scroll_->viewport()->size();
    // The grid gets the width inside its side paddings: a pane 400 wide leaves 400 - 2 × 16 = 368.
    // The height is passed whole.
    grid_->setContainerSize(QSizeF(pane.width() - 2 * kFavoritesGridPadding, pane.height()));
    // A pane 500 high gives an error view of 300.
    errorView_->setFixedSize(pane.width(), qRound(pane.height() * kErrorHeightShare));
}

// Reacts to resizes without consuming them: the event goes on to the base class, so the viewport
// and the cards still handle it themselves.
bool FavoritesView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == scroll_->viewport()) {
            fitToPane();
        } else if (auto* item = qobject_cast<WallpaperImageView*>(watched)) {
            item->setMask(roundedRegion(item->size(), kItemCornerRadius));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FavoritesView::changeEvent(QEvent* event)
{
    // This event comes on losing activation as well, hence the isActiveWindow() test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) state_->windowBecameActive();
    QWidget::changeEvent(event);
}

}  // namespace Zarn

#include "moc_FavoritesView.cpp"

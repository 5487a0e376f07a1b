/*
 * Builds the whole page once in the constructor; after that, signals from model_ change it. A new
 * list of issues goes to showSections, which replaces only what differs, while the loading flags
 * go to updateFooter, which decides which of the stacked parts is visible. The grids are given
 * their container size from the scroll viewport, on each of its resizes and when a section is
 * made. Cells pass a tapped wallpaper's id to open, which hands it to context_.
 */
#include "TodayWallpapersView.h"

#include "Zarn/Common/FirstAppearModifier.h"
#include "Zarn/Common/NavigationButton.h"
#include "Zarn/Common/PulseView.h"
#include "Zarn/Common/RoundedClipEffect.h"
#include "Zarn/Common/RoundedFill.h"
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Common/WhiteLabel.h"
#include "Zarn/Login/CircularProgressIndicator.h"
#include "Zarn/Navigation/ScreenTitle.h"

#include "ZarnUI/AutoGridView.h"
#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kSectionSpacing = 24;
// Used for the column's margins and again in gridContainerSize; the two must agree or the grids
// would not fit the column.
constexpr int kSidePadding = 12;
constexpr int kTodayTopPadding = 12;
constexpr int kTodayBottomPadding = 88;
constexpr int kFooterTopPadding = 20;
constexpr int kTodayHeaderSpacing = 8;
constexpr qreal kCellCornerRadius = 12;

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    return makeWhiteLabel(text, ZarnUI::systemFont(14), 0.6, parent);
}

// A placeholder cell: rounder once it is 100 wide.
class SkeletonCell : public RoundedFill {
public:
    // The grey is read from the parent's palette here, so parent must not be null.
    explicit SkeletonCell(QWidget* parent)
        : RoundedFill(ZarnUI::withOpacity(ZarnUI::color(ZarnUI::SystemColor::grey, parent->palette()), GreyRectangle::kOpacity),
                      6, parent)
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        RoundedFill::resizeEvent(event);
        // A width of 99 gives a radius of 6, and 100 gives 9.
        setCornerRadius(width() < 100 ? 6 : 9);
    }
};

// A section: what goes above the grid, then the grid.
QWidget* sectionBox(QWidget* top, ZarnUI::AutoGridView* grid, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kTodayHeaderSpacing);
    // box takes over both widgets, so deleting it also frees the header and the grid. showSections
    // relies on this.
    top->setParent(box);
    // Left alignment keeps the header at its own width instead of stretching it over the row.
    column->addWidget(top, 0, Qt::AlignLeft);
    grid->setParent(box);
    column->addWidget(grid);
    return box;
}

// Under the sections, 20 below the last.
QWidget* footer(QWidget* content, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    // The gap belongs to box, so hiding box removes the 20 pixels along with the content.
    row->setContentsMargins(0, kFooterTopPadding, 0, 0);
    content->setParent(box);
    row->addWidget(content, 0, Qt::AlignHCenter);
    return box;
}

// A free function holding a QPointer by value, because the wait can outlast the view and the model
// inside it.
QCoro::Task<> loadTodayOnFirstAppearance(QPointer<TodayWallpapersViewModel> model)
{
    // The cache is awaited first, so its read has ended before the load is asked for.
    co_await model->loadFromCache();
    if (!model) co_return;
    co_await model->loadTodayWallpapers();
}

}  // namespace

TodayWallpapersView::TodayWallpapersView(ScreenContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context))
{
    //: Title of the daily wallpapers page.
    setWindowTitle(tr("Daily Wallpapers"));
    auto* outer = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(makeScreenTitle(this));
    toolbar->addStretch(1);
    random_ = new NavigationButton(QStringLiteral("dice"), QBrush(), [this] { context_.openRandomWallpaper(); }, this);
    random_->setObjectName(QStringLiteral("todayWallpapers.random"));
    //: Accessible name of the button that sets a random wallpaper.
    random_->setAccessibleName(tr("Random Wallpaper"));
    toolbar->addWidget(random_);
    outer->addLayout(toolbar);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("todayWallpapers.content"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no bar taking up width, the viewport stays equally wide whether or not the content
    // overflows, and the grids need no new layout for it.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_, 1);

    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSidePadding, kTodayTopPadding, kSidePadding, kTodayBottomPadding);
    column->setSpacing(kSectionSpacing);

    // Stands in the same column as sectionsBox_; updateFooter shows one or the other, never both.
    placeholders_ = new QWidget(content);
    auto* placeholderColumn = new QVBoxLayout(placeholders_);
    placeholderColumn->setContentsMargins(0, 0, 0, 0);
    placeholderColumn->setSpacing(kSectionSpacing);
    const qsizetype skeletons = SkeletonWallpaperItem::placeholders().size();
    for (int i = 0; i < kPlaceholderSections; ++i) {
        // Made without a parent: the title row's layout adopts it, and sectionBox then adopts the
        // row.
        auto* title = new RoundedFill(ZarnUI::withOpacity(Qt::white, 0.15), 7);
        title->setFixedSize(60, 14);
        auto* titleRow = new QWidget;
        auto* titleLayout = new QHBoxLayout(titleRow);
        titleLayout->setContentsMargins(4, 0, 4, 0);
        titleLayout->addWidget(title);
        // The same ratios and minimum width as in makeSection, so the placeholder grids are set up
        // like the real ones.
        auto* grid = new ZarnUI::AutoGridView(
            kCellRatio, kExpectedHeightRatio, kMinimumItemWidth,
            [](qsizetype, double, double, QWidget* cellParent) { return new PulseView(new SkeletonCell(cellParent), cellParent); });
        grid->setItemCount(skeletons);
        // Remembered so that layOutGrids can resize it later.
        placeholderGrids_.push_back(grid);
        placeholderColumn->addWidget(sectionBox(titleRow, grid, placeholders_));
    }
    column->addWidget(placeholders_);

    sectionsBox_ = new QWidget(content);
    auto* sectionColumn = new QVBoxLayout(sectionsBox_);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(kSectionSpacing);
    column->addWidget(sectionsBox_);

    auto* progress = new QWidget;
    auto* progressLayout = new QHBoxLayout(progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    auto* spinner = new CircularProgressIndicator(Qt::white, progress);
    spinner->setFixedSize(14, 14);  // the spinner at 0.8
    progressLayout->addWidget(spinner);
    //: Shown under the daily wallpapers while older issues load.
    progressLayout->addWidget(secondaryText(tr("Loading..."), progress));
    progressRow_ = footer(progress, content);
    column->addWidget(progressRow_);

    //: The button under the daily wallpapers that loads older issues.
    auto* loadMore = new QPushButton(tr("Load more"));
    loadMore->setObjectName(QStringLiteral("todayWallpapers.loadMore"));
    loadMore->setFont(ZarnUI::systemFont(14));
    loadMore->setCursor(Qt::PointingHandCursor);
    // An alpha of 153 out of 255 is 0.6, the opacity secondaryText uses.
    loadMore->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255, 255, 255, 153); padding: 7px 14px;"
                                           " border: none; border-radius: 15px; background: rgba(255, 255, 255, 92); }"));
    connect(loadMore, &QPushButton::clicked, this, [this] { model_.loadMoreWallpapers(); });
    loadMore_ = loadMore;
    column->addWidget(footer(loadMore, content));
    // Takes up spare height, so a short list stays at the top.
    column->addStretch(1);
    scroll_->setWidget(content);

    // The filter sits on the viewport, not on scroll_, because the viewport's size is what the
    // grids are measured by.
    scroll_->viewport()->installEventFilter(this);
    // Connected after the widgets are made, because the slots use them without null checks.
    connect(&model_, &TodayWallpapersViewModel::issueSectionsChanged, this, &TodayWallpapersView::showSections);
    connect(&model_, &TodayWallpapersViewModel::isLoadingChanged, this, &TodayWallpapersView::updateFooter);
    connect(&model_, &TodayWallpapersViewModel::isLoadingMoreChanged, this, &TodayWallpapersView::updateFooter);
    layOutGrids();
    updateFooter();
    // Loading waits for the first appearance, so a page that is built but not shown asks for
    // nothing.
    onFirstAppear(this, [this] { loadTodayOnFirstAppearance(&model_); });
}

// A 400x700 area gives 376x700. An area narrower than the two paddings, such as 20, gives a width
// of 0 instead of -4.
QSizeF TodayWallpapersView::gridContainerSize(QSize contentArea)
{
    return {std::max<double>(contentArea.width() - 2 * kSidePadding, 0), double(contentArea.height())};
}

// In page order. The pointers hold only until showSections next removes their section.
QList<QLabel*> TodayWallpapersView::sectionHeaders() const
{
    QList<QLabel*> headers;
    for (const ShownSection& shown : sections_) headers.push_back(shown.header);
    return headers;
}

QList<ZarnUI::AutoGridView*> TodayWallpapersView::sectionGrids() const
{
    QList<ZarnUI::AutoGridView*> grids;
    for (const ShownSection& shown : sections_) grids.push_back(shown.grid);
    return grids;
}

bool TodayWallpapersView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) layOutGrids();
    // The resize is only observed; the event still reaches the viewport.
    return QWidget::eventFilter(watched, event);
}

TodayWallpapersView::ShownSection TodayWallpapersView::makeSection(const IssueSection& section, QWidget* parent)
{
    //: Section header showing issue number with placeholder, 中文可翻译为第xx期
    QLabel* header = secondaryText(tr("Issue %1").arg(section.issueNumber), nullptr);
    // The same side margins as the placeholder title row, so headers start at the same place once
    // the real sections replace it.
    header->setContentsMargins(4, 0, 4, 0);
    // A copy for the cell builder to capture, since the grid keeps the builder beyond this call,
    // when section may be gone.
    const QList<TodayWallpaperItem> items = section.wallpapers;
    auto* grid = new ZarnUI::AutoGridView(
        kCellRatio, kExpectedHeightRatio, kMinimumItemWidth,
        [this, items](qsizetype index, double, double, QWidget* cellParent) -> QWidget* {
            // index must stay below items.size(), the count given to the grid further down.
            const TodayWallpaperItem& item = items.at(index);
            auto* image = new WallpaperImageView(item.imageURL, std::nullopt, std::nullopt, true,
                                                 [this, id = item.id] { open(id); }, cellParent);
            // WallpaperImageView paints its full rectangle, so the rounded corners come from this
            // effect. The image owns the effect.
            image->setGraphicsEffect(new RoundedClipEffect({.cornerRadius = kCellCornerRadius}, image));
            return image;
        });
    // Without this a section made between two viewport resizes would have no container size until
    // the next one.
    grid->setContainerSize(gridContainerSize(scroll_->viewport()->size()));
    grid->setItemCount(items.size());
    QWidget* box = sectionBox(header, grid, parent);
    // section is kept beside its widgets for showSections to compare with the next list.
    return {section, box, header, grid};
}

// Only the common start of the two lists is kept, since new boxes can only be appended to the
// column. With A, B shown and A, B, C wanted, kept is 2 and only C is built. With N, A, B wanted,
// kept is 0, so both boxes are deleted and three are built.
void TodayWallpapersView::showSections()
{
    const QList<IssueSection>& wanted = model_.issueSections();
    // The sections that stay where they are keep their grids (a further page
    // only adds sections).
    qsizetype kept = 0;
    while (kept < sections_.size() && kept < wanted.size() && sections_.at(kept).section == wanted.at(kept)) ++kept;
    while (sections_.size() > kept) delete sections_.takeLast().widget;
    // The cast relies on the constructor giving sectionsBox_ a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(sectionsBox_->layout());
    for (qsizetype i = kept; i < wanted.size(); ++i) {
        ShownSection shown = makeSection(wanted.at(i), sectionsBox_);
        column->addWidget(shown.widget);
        sections_.push_back(shown);
    }
    // Whether the list is empty decides on the placeholders and the button, so both are worked out
    // again here.
    updateFooter();
}

void TodayWallpapersView::updateFooter()
{
    // Placeholders show only for a load with nothing to display; when there are sections already,
    // they stay visible during a reload.
    const bool placeholding = model_.isLoading() && model_.issueSections().isEmpty();
    placeholders_->setVisible(placeholding);
    sectionsBox_->setVisible(!placeholding);
    progressRow_->setVisible(!placeholding && model_.isLoadingMore());
    // Hides the footer box around the button, and so its top gap too. The button and the progress
    // row exclude each other, and with no sections there is no button.
    loadMore_->parentWidget()->setVisible(!placeholding && !model_.isLoadingMore() && !model_.issueSections().isEmpty());
}

// Hidden placeholder grids are sized as well, so they fit if a later load shows them again.
void TodayWallpapersView::layOutGrids()
{
    const QSizeF container = gridContainerSize(scroll_->viewport()->size());
    for (ZarnUI::AutoGridView* grid : placeholderGrids_) grid->setContainerSize(container);
    for (const ShownSection& shown : sections_) shown.grid->setContainerSize(container);
}

// Cells carry just the id, so the options for opening are made in this one place.
void TodayWallpapersView::open(qint64 wallpaperId)
{
    const OpenWallpaperOptions options{
        .from = {ZarnKit::ZarnAnalytics::ViewWallpaperFrom::Simple::randomHistory}, .initialAction = std::nullopt};
    context_.openWallpaper(wallpaperId, options);
}

}  // namespace Zarn

#include "moc_TodayWallpapersView.cpp"

/*
 * Shows the list of collections as a scrolling grid of cards with a button for the next page. The
 * view model is the only source of what is visible: its five change signals lead to
 * updateContent(), which works out every part's visibility again from the current values. User
 * actions go to the model, or to the navigation state when a card is opened. The error view lies
 * over the scroll area, outside any layout, so it is placed by hand whenever the body is resized.
 */
#include "CollectionsView.h"

#include "CollectionCard.h"
#include "CollectionCardGrid.h"

#include "Zarn/Common/ErrorView.h"
#include "Zarn/Common/FirstAppearModifier.h"
#include "Zarn/Common/PulseView.h"
#include "Zarn/Common/RoundedFill.h"
#include "Zarn/Common/WhiteLabel.h"
#include "Zarn/Login/CircularProgressIndicator.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/ScreenTitle.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kCollectionsSpacing = 16;
constexpr int kCollectionsTopPadding = 16;
constexpr int kCollectionsBottomPadding = 30;
constexpr int kCollectionsGridPadding = 16;
constexpr int kButtonInset = 12;
constexpr int kPlaceholderPadding = 12;

// A row of content on a faint white rounded fill: the "Load More" button.
class FilledRowButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // Paints the fill alone; the spinner and label are child widgets laid out on the button, and
    // the button's own text is not drawn.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZarnUI::withOpacity(Qt::white, 0.1));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// Waits for the cache step to end before the load begins, so the two do not run side by side. The
// model belongs to the page, which may close during the first wait; the guarded pointer is then
// null and the second step is skipped.
QCoro::Task<> loadCollectionsOnFirstAppearance(QPointer<CollectionsViewModel> model)
{
    co_await model->loadFromCache();
    if (!model) co_return;
    co_await model->loadCollections();
}

QWidget* makePlaceholders(QWidget* parent)
{
    auto* placeholders = new QWidget(parent);
    auto* column = new QVBoxLayout(placeholders);
    column->setContentsMargins(kPlaceholderPadding, 0, kPlaceholderPadding, 0);
    column->setSpacing(kCollectionsSpacing);
    // The colour is read from the palette once, when the placeholders are built.
    const QColor grey = ZarnUI::withOpacity(ZarnUI::color(ZarnUI::SystemColor::grey, parent->palette()), GreyRectangle::kOpacity);
    for (int i = 0; i < CollectionsView::kPlaceholderCount; ++i) {
        auto* pulse = new PulseView(new RoundedFill(grey, 10), placeholders);
        pulse->setFixedHeight(CollectionCard::kHeight);
        column->addWidget(pulse);
    }
    return placeholders;
}

}  // namespace

CollectionsView::CollectionsView(ScreenContext context, QWidget* parent) : QWidget(parent), context_(std::move(context))
{
    //: Title of the collections page.
    setWindowTitle(tr("Collections"));
    auto* outer = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(makeScreenTitle(this));
    toolbar->addStretch(1);
    outer->addLayout(toolbar);

    body_ = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("collections.content"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyLayout->addWidget(scroll_);
    outer->addWidget(body_, 1);
    // The outer layout resizes the body without telling the error view, so the filter watches for
    // it.
    body_->installEventFilter(this);

    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, kCollectionsTopPadding, 0, kCollectionsBottomPadding);
    column->setSpacing(kCollectionsSpacing);

    grid_ = new CollectionCardGrid([this](const ZarnKit::CollectionListItem& collection) { openCollection(collection); },
                                   content);
    auto* gridRow = new QVBoxLayout;
    gridRow->setContentsMargins(kCollectionsGridPadding, 0, kCollectionsGridPadding, 0);
    gridRow->setSpacing(kCollectionsSpacing);
    gridRow->addWidget(grid_);

    loadMore_ = new FilledRowButton(content);
    loadMore_->setObjectName(QStringLiteral("collections.loadMore"));
    loadMore_->setCursor(Qt::PointingHandCursor);
    auto* buttonRow = new QHBoxLayout(loadMore_);
    buttonRow->setContentsMargins(16, 12, 16, 12);
    buttonRow->addStretch(1);
    auto* spinner = new CircularProgressIndicator(Qt::white, loadMore_);
    spinner->setFixedSize(14, 14);  // the spinner at 0.8
    loadMoreSpinner_ = spinner;
    buttonRow->addWidget(spinner);
    // The label starts empty; updateContent() gives it its text before the constructor ends.
    loadMoreLabel_ = makeWhiteLabel(QString(), ZarnUI::systemFont(16, QFont::Medium), 1.0, loadMore_);
    buttonRow->addWidget(loadMoreLabel_);
    buttonRow->addStretch(1);
    connect(loadMore_, &QAbstractButton::clicked, this, [this] { model_.loadMore(); });
    auto* buttonInset = new QHBoxLayout;
    buttonInset->setContentsMargins(kButtonInset, 0, kButtonInset, 0);
    buttonInset->addWidget(loadMore_);
    gridRow->addLayout(buttonInset);
    column->addLayout(gridRow);

    placeholders_ = makePlaceholders(content);
    column->addWidget(placeholders_);
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch(1);
    scroll_->setWidget(content);
    grid_->followScrolling(scroll_);

    //: The action that loads the collections again (F5).
    refresh_ = new QAction(tr("Refresh"), this);
    refresh_->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 works while the focus is on this page or inside it, so other pages in the same window do
    // not trigger this reload. The action must also be added to the widget for the shortcut to
    // have that scope.
    refresh_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh_, &QAction::triggered, this, [this] { model_.refresh(); });
    addAction(refresh_);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // A braced list in a range loop needs elements of one type, so signals are grouped by
    // signature; one with a different signature belongs in another loop.
    for (auto signal : {&CollectionsViewModel::collectionsChanged, &CollectionsViewModel::errorChanged})
        connect(&model_, signal, this, &CollectionsView::updateContent);
    for (auto signal : {&CollectionsViewModel::isLoadingChanged, &CollectionsViewModel::hasMoreChanged,
                        &CollectionsViewModel::isLoadingMoreChanged})
        connect(&model_, signal, this, &CollectionsView::updateContent);
    // Sets the first state by hand. It touches the grid, button, label, spinner and placeholders,
    // so it must come after all of them are built.
    updateContent();
    onFirstAppear(this, [this] { loadCollectionsOnFirstAppearance(&model_); });
}

bool CollectionsView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and still goes on to the body.
    if (watched == body_ && event->type() == QEvent::Resize) placeErrorView();
    return QWidget::eventFilter(watched, event);
}

void CollectionsView::openCollection(const ZarnKit::CollectionListItem& collection)
{
    // Without a navigation state, opening a card does nothing.
    if (NavigationState* navigation = context_.navigationState)
        navigation->navigate(NavigationDestination::collectionDetail(collection.id,
                                                                     ZarnKit::ZarnAnalytics::ViewCollectionDetailFrom::explore));
}

// Loaded cards win over everything: with any collection present, neither the placeholders nor the
// error view shows, even if a later load fails. With none, an error shows the error view, and
// otherwise loading shows the placeholders. An empty list with no error and no loading leaves the
// area blank.
void CollectionsView::updateContent()
{
    const bool empty = model_.collections().isEmpty();
    grid_->setCollections(model_.collections());
    grid_->setVisible(!empty);
    loadMore_->setVisible(!empty && model_.hasMore());
    // Disabled while a page is on its way, so a second click cannot ask for another.
    loadMore_->setEnabled(!model_.isLoadingMore());
    loadMoreSpinner_->setVisible(model_.isLoadingMore());
    //: The button under the collections while it loads the next page.
    loadMoreLabel_->setText(model_.isLoadingMore() ? tr("Loading...")
                                                   //: The button under the collections that loads the next page.
                                                   : tr("Load More"));
    placeholders_->setVisible(empty && !model_.hasError() && model_.isLoading());

    const bool failed = empty && model_.hasError();
    // Created only on the change into failure; repeated updates while it lasts keep the same view.
    if (failed && !errorView_) {
        errorView_ = new ErrorView(ErrorViewState::defaultAPIError, [this] { model_.loadCollections(); }, body_);
        placeErrorView();
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        errorView_->show();
    } else if (!failed && errorView_) {
        delete errorView_;
        errorView_ = nullptr;
    }
}

void CollectionsView::placeErrorView()
{
    if (!errorView_) return;
    // The page's area, moved up by a tenth of its height.
    const QSize area = body_->size();
    // The view keeps the body's full size and only shifts: a body 400 by 600 gives a top of -60,
    // so its upper 60 are clipped and the lowest 60 of the body stay uncovered. Raising it keeps
    // it above the scroll area, its sibling.
    errorView_->setGeometry(0, -area.height() / 10, area.width(), area.height());
    errorView_->raise();
}

}  // namespace Zarn

#include "moc_CollectionsView.cpp"

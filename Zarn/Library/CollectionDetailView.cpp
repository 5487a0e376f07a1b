/*
 * Joins one collection's state to the shared detail layout. Data flows one way: each change signal
 * of the state runs render(), which builds the whole content afresh and hands it to the layout.
 * Actions come back through the callbacks in that content, to be logged, passed to the screen
 * context or turned into another refresh().
 */
#include "CollectionDetailView.h"

#include "Zarn/Common/ServerText.h"

#include "CollectionDetailContentView.h"

#include "Zarn/Common/FirstAppearModifier.h"

#include <QVBoxLayout>

namespace Zarn {

CollectionDetailView::CollectionDetailView(CollectionDetailState* state, ScreenContext context, QWidget* parent)
    : QWidget(parent), state_(state), context_(std::move(context))
{
    // The state now lives as long as the page, so the raw pointer used by render() and the
    // callbacks stays valid.
    state_->setParent(this);
    content_ = new CollectionDetailContentView(context_.linkOpener, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    connect(state_, &CollectionDetailState::isLoadingChanged, this, &CollectionDetailView::render);
    connect(state_, &CollectionDetailState::collectionChanged, this, &CollectionDetailView::render);
    connect(state_, &CollectionDetailState::errorChanged, this, &CollectionDetailView::render);
    // Fills the layout once by hand, since no signal has fired yet; loading starts later, on first
    // appearance.
    render();
    onFirstAppear(this, [this] { state_->refresh(); });
}

void CollectionDetailView::render()
{
    // Until a load succeeds there is no collection: the name is empty, the grid has no items and
    // the skeleton may show. During a reload the earlier collection is still held, so the skeleton
    // stays away and the old content remains.
    const std::optional<ZarnKit::ZarnCollection>& collection = state_->collection();
    CollectionDetailContent<QString, ZarnKit::ZarnCollectionWallpaper> content{
        .id = state_->id(),
        .name = collection ? collection->name : QString(),
        .wallpapers = collection ? collection->wallpapers : QList<ZarnKit::ZarnCollectionWallpaper>{},
        .showSkeleton = state_->isLoading() && !collection,
        .errorState = state_->error(),
        .handleHeaderLinkTapped = [this](const QUrl& url) { openHeaderLink(url); },
        .handleWallpaperTapped = [this](const ZarnKit::ZarnCollectionWallpaper& item) { openWallpaper(item); },
        .handleRefresh = [this] { state_->refresh(); },
    };
    if (collection) {
        content.header = CollectionDetailHeader{
            .author = collection->author,
            .description = collection->description,
            .links = collection->headerLinks.value_or(QList<ZarnKit::ZarnCollectionHeaderLink>{}),
            .content = collection->content,
        };
        // A missing or unparsable address leaves this absent, and the page then has no header
        // image.
        content.headerImageURL = urlFromText(collection->headerImage);
    }
    setWindowTitle(shownServerLabel(content.name));
    content_->setContent(content);
}

void CollectionDetailView::openHeaderLink(const QUrl& url)
{
    // Logged before the opener is asked, so a link that the opener refuses is counted too.
    ZarnKit::ZarnAnalytics::logOpenCollectionDetailLink(state_->id(), url.toString(QUrl::FullyEncoded), state_->from());
    // Only http and https leave the program; the opener logs what it refuses.
    if (context_.linkOpener) context_.linkOpener->open(url);
}

void CollectionDetailView::openWallpaper(const ZarnKit::ZarnCollectionWallpaper& wallpaper)
{
    using From = ZarnKit::ZarnAnalytics::ViewWallpaperFrom;
    context_.openWallpaper(wallpaper.id, OpenWallpaperOptions{.from = From{From::CollectionDetail{state_->id()}}});
}

}  // namespace Zarn

#include "moc_CollectionDetailView.cpp"

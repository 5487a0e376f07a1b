/*
 * Shows a tag's state in the shared content view and sends taps on to the screen context. Each
 * change signal of the state leads to render(), which builds the complete content anew from the
 * current values, so the order of the signals does not matter for the final picture. Showing the
 * page or asking for a refresh starts a load in the state, whose signals come back to render().
 */
#include "TagDetailView.h"

#include "Zarn/Common/ServerText.h"

#include "CollectionDetailContentView.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace Zarn {

TagDetailView::TagDetailView(From from, TagDetailState* state, ScreenContext context, QWidget* parent)
    : QWidget(parent), from_(std::move(from)), state_(state), context_(std::move(context))
{
    // From here the state lives and dies with the page, which is why a plain pointer is kept.
    state_->setParent(this);
    content_ = new CollectionDetailContentView(context_.linkOpener, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    // These signals take no arguments and so share one pointer type; the other two carry a value
    // and are connected one by one.
    for (auto signal : {&TagDetailState::wallpapersChanged, &TagDetailState::errorChanged, &TagDetailState::tagChanged})
        connect(state_, signal, this, &TagDetailView::render);
    connect(state_, &TagDetailState::nameChanged, this, &TagDetailView::render);
    connect(state_, &TagDetailState::isLoadingChanged, this, &TagDetailView::render);
    // No signal has been emitted to the page yet, so the initial name and empty list are drawn by
    // hand.
    render();
}

void TagDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the desktop is no new appearance of the page.
    if (!event->spontaneous()) state_->refresh();
}

void TagDetailView::render()
{
    const std::optional<ZarnKit::Legacy::Tag>& tag = state_->tag();
    const CollectionDetailContent<qint64, TagDetailWallpaper> content{
        .id = state_->tagID(),
        .name = state_->name(),
        .wallpapers = state_->wallpapers(),
        .showSkeleton = state_->isLoading() && !tag,
        .errorState = state_->error(),
        .header = state_->header(),
        .headerImageURL = tag ? urlFromText(tag->headerImageURL) : std::nullopt,
        .handleHeaderLinkTapped = [this](const QUrl& url) { openHeaderLink(url); },
        .handleWallpaperTapped = [this](const TagDetailWallpaper& item) { openWallpaper(item); },
        .handleRefresh = [this] { state_->refresh(); },
    };
    setWindowTitle(shownServerLabel(content.name));
    content_->setContent(content);
}

void TagDetailView::openHeaderLink(const QUrl& url)
{
    // Logged before the opener is checked, so a tap counts even without an opener.
    ZarnKit::ZarnAnalytics::logOpenTagDetailLink(state_->tagID(), url.toString(QUrl::FullyEncoded), from_);
    // Only http and https leave the program; the opener logs what it refuses.
    if (context_.linkOpener) context_.linkOpener->open(url);
}

void TagDetailView::openWallpaper(const TagDetailWallpaper& wallpaper)
{
    using WallpaperFrom = ZarnKit::ZarnAnalytics::ViewWallpaperFrom;
    context_.openWallpaper(wallpaper.id, OpenWallpaperOptions{
                                             .from = WallpaperFrom{WallpaperFrom::Tags{QString::number(state_->tagID())}}});
}

}  // namespace Zarn

#include "moc_TagDetailView.cpp"

/*
 * Loads one tag from the wallpaper manager and turns the answer into change signals for the page.
 * A refresh marks the state as loading, clears the last error and starts a coroutine; its answer
 * goes through apply() on success, or into the error state on failure. The setters stay silent
 * when their value is unchanged, so a reload with the same data emits little more than the loading
 * changes. A failed load leaves the tag, name and wallpapers already held as they were.
 */
#include "TagDetailState.h"

#include "ZarnKit/Logging.h"
#include "ZarnKit/Wallpaper/WallpaperManager.h"

#include "Platform/Error.h"

#include <QPointer>

namespace Zarn {

namespace {
// The page's log lines name the page.
const QString kTagDetailLogFile = QStringLiteral("TagDetailView");
const QString kTagDetailLogFunction = QStringLiteral("refresh()");

void log(ZarnKit::LogLevel level, const QString& message, std::uint64_t line)
{
    ZarnKit::clogAt(level, message, kTagDetailLogFile, kTagDetailLogFunction, line);
}
}  // namespace

TagDetailState::TagDetailState(qint64 tagID, qint64 featureCount, QString name, QObject* parent)
    : QObject(parent), tagID_(tagID), featureCount_(featureCount), name_(std::move(name))
{
}

std::optional<CollectionDetailHeader> TagDetailState::header() const
{
    if (!tag_) return std::nullopt;
    return headerOf(*tag_);
}

std::optional<CollectionDetailHeader> TagDetailState::headerOf(const ZarnKit::Legacy::Tag& tag)
{
    // An absent link list and an empty one count the same; a single link is enough for a tag to
    // get a header.
    const bool hasLinks = tag.headerLinks && !tag.headerLinks->isEmpty();
    if (!tag.author && CollectionDetailHeader::isBlank(tag.description) && !hasLinks &&
        CollectionDetailHeader::isBlank(tag.content))
        return std::nullopt;
    CollectionDetailHeader header{.description = tag.description, .content = tag.content};
    if (tag.author) header.author = tag.author->toZarnAuthor();
    for (const ZarnKit::Legacy::TagLink& link : tag.headerLinks.value_or(QList<ZarnKit::Legacy::TagLink>{}))
        header.links << ZarnKit::ZarnCollectionHeaderLink{.text = link.title, .url = link.url};
    return header;
}

void TagDetailState::refresh()
{
    log(ZarnKit::LogLevel::info, QStringLiteral("Fetching tag detail: %1...").arg(tagID_), __LINE__);
    setIsLoading(true);
    setError(std::nullopt);
    // A QCoro task starts running at once and goes on after its Task object is dropped, so the
    // result can be ignored here; load() catches the request's exceptions itself.
    load();
}

QCoro::Task<> TagDetailState::load()
{
    // The page may be destroyed while the request is out. After the co_await, members are reached
    // only through this guarded pointer, which turns null with the object.
    QPointer<TagDetailState> self(this);
    const qint64 id = tagID_;
    std::optional<ZarnKit::Legacy::Tag> tag;
    QString failure;
    try {
        QCoro::Task<ZarnKit::Legacy::Tag> request = ZarnKit::WallpaperManager::shared().loadTagDetail(id);
        tag = co_await std::move(request);
    } catch (...) {
        failure = Platform::describeCurrentException(std::current_exception());
    }
    if (tag) {
        log(ZarnKit::LogLevel::info, QStringLiteral("Got tag detail"), __LINE__);
        log(ZarnKit::LogLevel::info, QStringLiteral("Fetching tag detail successfully"), __LINE__);
        if (self) self->apply(std::move(*tag));
        co_return;
    }
    log(ZarnKit::LogLevel::error, QStringLiteral("Fetching tag detail failed: ") + failure, __LINE__);
    if (!self) co_return;  // an answer for a page that is gone changes nothing
    self->setIsLoading(false);
    self->setError(ErrorViewState::defaultAPIError);
}

void TagDetailState::apply(ZarnKit::Legacy::Tag tag)
{
    // Copied out now because the tag is moved into the member before setName() runs.
    const QString name = tag.name;
    QList<TagDetailWallpaper> wallpapers;
    wallpapers.reserve(tag.wallpapers.size());
    for (const ZarnKit::Legacy::Wallpaper& wallpaper : tag.wallpapers) wallpapers << TagDetailWallpaper::from(wallpaper);
    // Legacy tags have no equality of their own: their JSON forms tell.
    const bool tagChanges = !tag_ || tag_->toJson() != tag.toJson();
    // Stored after the comparison, which needs the old tag, and before any signal, so that a
    // listener reading tag() or header() gets the new one. Listeners called before setWallpapers()
    // still see the previous wallpapers.
    tag_ = std::move(tag);
    if (tagChanges) emit tagChanged();
    setName(name);
    setIsLoading(false);
    setWallpapers(std::move(wallpapers));
}

void TagDetailState::setName(QString name)
{
    if (name_ == name) return;
    name_ = std::move(name);
    emit nameChanged(name_);
}

void TagDetailState::setWallpapers(QList<TagDetailWallpaper> wallpapers)
{
    if (wallpapers_ == wallpapers) return;
    wallpapers_ = std::move(wallpapers);
    emit wallpapersChanged();
}

void TagDetailState::setIsLoading(bool isLoading)
{
    if (isLoading_ == isLoading) return;
    isLoading_ = isLoading;
    emit isLoadingChanged(isLoading);
}

void TagDetailState::setError(std::optional<ErrorViewState> error)
{
    if (error_ == error) return;
    error_ = error;
    emit errorChanged();
}

}  // namespace Zarn

#include "moc_TagDetailState.cpp"

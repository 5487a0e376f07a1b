/*
 * Loads the daily issues into one envelope, currentResult_, and derives the page's section list
 * from it. The cached read and the first-page load replace that envelope, a further page extends
 * it, and all three end in updateIssueSections, which signals when the sections differ. Each load
 * catches its exception into a local, then tests a QPointer before it touches the model again. The
 * loads share listGeneration_, by which a further page learns whether the list it was asked for is
 * still the one shown.
 */
#include "TodayWallpapersViewModel.h"

#include "ZarnKit/Logging.h"
#include "ZarnKit/PreviewUtils.h"
#include "ZarnKit/Wallpaper/WallpaperManager.h"

#include "Zarn/Common/ChangedValue.h"

#include <QPointer>

namespace Zarn {

namespace {

using ZarnKit::LogLevel;

// The model's log lines carry the page's file name.
const QString kTodayLogFile = QStringLiteral("TodayWallpapersView");

void logToday(LogLevel level, const QString& message, const QString& function, std::uint64_t line)
{
    ZarnKit::clogAt(level, message, kTodayLogFile, function, line);
}

}  // namespace

// issueNumber and dayOfWeek keep their defaults here, and author stays empty when the record has
// none. The whole record is kept as well, so it takes part in the equality that decides whether
// the sections changed.
TodayWallpaperItem TodayWallpaperItem::from(const ZarnKit::Legacy::Wallpaper& wallpaper)
{
    TodayWallpaperItem item{.id = wallpaper.wallpaperID, .imageURL = wallpaper.largeThumbnailURLString};
    if (wallpaper.author) item.author = wallpaper.author->name;
    item.wallpaper = wallpaper;
    return item;
}

IssueSection IssueSection::from(const ZarnKit::Legacy::Issue& issue)
{
    // The id follows from the number alone: index 12 gives "issue_12", so the same issue keeps its
    // id across loads.
    IssueSection section{.id = QStringLiteral("issue_") + QString::number(issue.index), .issueNumber = issue.index};
    for (const ZarnKit::Legacy::Wallpaper& wallpaper : issue.wallpapers)
        section.wallpapers.push_back(TodayWallpaperItem::from(wallpaper));
    return section;
}

QList<SkeletonWallpaperItem> SkeletonWallpaperItem::placeholders()
{
    QList<SkeletonWallpaperItem> items;
    for (int id = 1; id <= 9; ++id) items.push_back({id});
    return items;
}

TodayWallpapersViewModel::TodayWallpapersViewModel(QObject* parent) : QObject(parent) {}

QCoro::Task<> TodayWallpapersViewModel::loadFromCache()
{
    // The model may be destroyed while the read is suspended. The pointer lives in the coroutine's
    // frame and turns null then, so it can be tested without touching the model.
    const QPointer<TodayWallpapersViewModel> self(this);
    std::optional<HomePage> cached;
    std::exception_ptr failure;
    try {
        QCoro::Task<HomePage> read = ZarnKit::WallpaperManager::shared().loadHomeWallpapersFromCache();
        cached = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A failed cache read is logged and changes neither error_ nor the loading flags; the list
    // stays as it was.
    if (failure) {
        logToday(LogLevel::warn,
                QStringLiteral("Couldn't load home wallpapers from cache: ") + Platform::describeCurrentException(failure),
                QStringLiteral("loadFromCache()"), __LINE__);
        co_return;
    }
    replaceResult(std::move(*cached));
}

QCoro::Task<> TodayWallpapersViewModel::loadTodayWallpapers()
{
    if (ZarnKit::PreviewUtils::isPreview()) co_return;
    const QString function = QStringLiteral("loadTodayWallpapers()");
    const QPointer<TodayWallpapersViewModel> self(this);
    setLoading(true);
    setError(nullptr);
    // Moves the generation on before the request, so a further page already under way is dropped
    // even if this load fails. replaceResult moves it on again when the answer arrives, which also
    // drops a further page asked for in between.
    ++listGeneration_;

    std::optional<HomePage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<HomePage> fetch = ZarnKit::WallpaperManager::shared().loadHomeWallpapers(std::nullopt, true);
        page = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (page) {
        // Counted before the move, which leaves the page's list in an unspecified state.
        const qsizetype count = page->results.issues.size();
        replaceResult(std::move(*page));
        logToday(LogLevel::info, QStringLiteral("Loaded %1 issue sections").arg(count), function, __LINE__);
    }
    // The flag falls on success and failure alike, and before the error is set, so a slot on
    // errorChanged already sees isLoading() as false.
    setLoading(false);
    if (failure) {
        setError(failure);
        logToday(LogLevel::error, QStringLiteral("Failed to load today wallpapers: ") + Platform::describeCurrentException(failure),
                function, __LINE__);
        co_return;
    }
    setHasLoaded(true);
    logToday(LogLevel::info, QStringLiteral("Successfully loaded today wallpapers"), function, __LINE__);
}

QCoro::Task<> TodayWallpapersViewModel::loadMoreWallpapers()
{
    const QString function = QStringLiteral("loadMoreWallpapers()");
    // No co_await lies between this test and setLoadingMore(true), so a second call on the main
    // thread finds the flag set.
    if (isLoadingMore_) co_return;
    // A copy, since currentResult_ may be replaced during the wait. If the generation still
    // matches afterwards, the copy still equals the list and is a sound base for the merge.
    const std::optional<HomePage> kept = currentResult_;
    if (!kept || kept->results.issues.isEmpty()) {
        logToday(LogLevel::error, QStringLiteral("Missing current result or last index for load more"), function, __LINE__);
        co_return;
    }
    const QPointer<TodayWallpapersViewModel> self(this);
    // The last issue is the cursor: with issues 30, 29 and 28 loaded, the request carries 28.
    const auto lastIndex = static_cast<int>(kept->results.issues.last().index);
    setLoadingMore(true);
    const quint64 generation = listGeneration_;

    std::optional<HomePage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<HomePage> fetch = ZarnKit::WallpaperManager::shared().loadHomeWallpapers(lastIndex, true);
        page = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // If the generation was 4 when the request began and a first-page load has started since, it
    // is now at least 5, and the answer is not merged.
    const bool current = generation == listGeneration_;
    if (page && current) {
        HomePage merged = kept->extending(*page);
        currentResult_ = merged;
        updateIssueSections(merged.results.issues);
        logToday(LogLevel::info,
                QStringLiteral("Extended to %1 total issue sections").arg(merged.results.issues.size()), function, __LINE__);
    }
    // Cleared for a dropped answer too; otherwise the guard at the top would refuse later calls.
    setLoadingMore(false);
    if (failure) {
        // A failure of a page that no longer fits the list is no error of the list's.
        if (current) setError(failure);
        logToday(LogLevel::error, QStringLiteral("Failed to load more wallpapers: ") + Platform::describeCurrentException(failure),
                function, __LINE__);
    } else if (!current) {
        logToday(LogLevel::info,
                QStringLiteral("Dropped the issues before %1: the list was loaded again meanwhile").arg(lastIndex), function,
                __LINE__);
    } else {
        logToday(LogLevel::info, QStringLiteral("Successfully loaded more wallpapers"), function, __LINE__);
    }
}

void TodayWallpapersViewModel::updateIssueSections(const QList<ZarnKit::Legacy::Issue>& issues)
{
    QList<IssueSection> sections;
    sections.reserve(issues.size());
    for (const ZarnKit::Legacy::Issue& issue : issues) sections.push_back(IssueSection::from(issue));
    // Equal sections are neither stored nor signalled, so reloading an unchanged feed does not
    // make the page rebuild.
    if (sections == issueSections_) return;
    issueSections_ = std::move(sections);
    emit issueSectionsChanged();
}

void TodayWallpapersViewModel::replaceResult(HomePage result)
{
    // Moves on even when the new list equals the old one, because the envelope a further page
    // would extend has still been replaced.
    ++listGeneration_;
    currentResult_ = std::move(result);
    updateIssueSections(currentResult_->results.issues);
}

void TodayWallpapersViewModel::setLoading(bool loading)
{
    if (storeIfChanged(isLoading_, loading)) emit isLoadingChanged(loading);
}

void TodayWallpapersViewModel::setLoadingMore(bool loading)
{
    if (storeIfChanged(isLoadingMore_, loading)) emit isLoadingMoreChanged(loading);
}

void TodayWallpapersViewModel::setHasLoaded(bool loaded)
{
    if (storeIfChanged(hasLoaded_, loaded)) emit hasLoadedChanged(loaded);
}

void TodayWallpapersViewModel::setError(std::exception_ptr error)
{
    // Exception pointers compare by the exception object, not its message, so a repeated failure
    // with the same text still counts as a change. Null clears the error.
    if (storeIfChanged(error_, std::move(error))) emit errorChanged();
}

}  // namespace Zarn

#include "moc_TodayWallpapersViewModel.cpp"

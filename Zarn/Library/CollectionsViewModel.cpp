/*
 * Loads the collections list a page at a time, keeps page 1 in the cache and announces state
 * changes through setters that emit when storeIfChanged() reports a change. loadCollections() and
 * loadFromCache() swap the whole list through replaceCollections(), loadMore() appends to it, and
 * refresh() wraps loadCollections(). They share listGeneration_: loadMore() notes it before its
 * request and drops the answer if it has moved on since. An operation that uses members after a
 * co_await first checks through a QPointer that the model still exists.
 */
#include "CollectionsViewModel.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/PreviewUtils.h"

#include "Platform/ObjectCache.h"

#include "Zarn/Common/ChangedValue.h"

#include <QPointer>

#include <optional>

namespace Zarn {

namespace {

using ZarnKit::CollectionListItem;
using ZarnKit::CollectionListResponse;
using ZarnKit::LogLevel;

// The model's log lines carry the page's file name.
const QString kCollectionsLogFile = QStringLiteral("CollectionsView");

void logCollections(LogLevel level, const QString& message, const QString& function, std::uint64_t line)
{
    ZarnKit::clogAt(level, message, kCollectionsLogFile, function, line);
}

QString countText(const CollectionListResponse& response) { return QString::number(response.collections.size()); }

CollectionListItem sampleCollection(const QString& id, const QString& name, qint64 count, qint64 firstPreview,
                          std::optional<ZarnPublicAPI::ZarnAuthor> author)
{
    CollectionListItem item{.id = id, .name = name, .totalWallpapersCount = count};
    // Three previews with consecutive ids: a firstPreview of 4 gives 4, 5 and 6, so the samples
    // starting at 1, 4 and 7 share no preview id.
    for (qint64 preview = firstPreview; preview < firstPreview + 3; ++preview)
        item.previewWallpapers.push_back({.id = preview, .mediumThumbnail = QStringLiteral("previewtest")});
    item.author = std::move(author);
    return item;
}

ZarnPublicAPI::ZarnAuthor sampleAuthor(qint64 id, const QString& name)
{
    return {.id = id, .name = name, .showName = true};
}

}  // namespace

QList<CollectionListItem> CollectionsViewModel::sampleCollections()
{
    return {
        sampleCollection(QStringLiteral("co_1"), QStringLiteral("Nature Collection"), 25, 1,
               sampleAuthor(1, QStringLiteral("Nature Photographer"))),
        sampleCollection(QStringLiteral("co_2"), QStringLiteral("Abstract Art"), 18, 4,
               sampleAuthor(2, QStringLiteral("Digital Artist"))),
        sampleCollection(QStringLiteral("co_3"), QStringLiteral("Minimalist"), 32, 7, std::nullopt),
    };
}

CollectionsViewModel::CollectionsViewModel(QObject* parent) : QObject(parent)
{
    logCollections(LogLevel::info, QStringLiteral("CollectionsViewModel init"), QStringLiteral("init()"), __LINE__);
}

QCoro::Task<> CollectionsViewModel::loadCollections()
{
    const QString function = QStringLiteral("loadCollections()");
    logCollections(LogLevel::info, QStringLiteral("Loading collections from api..."), function, __LINE__);
    // In a preview the samples are set without a request; the loading flag, the error and the
    // cache stay as they were.
    if (ZarnKit::PreviewUtils::isPreview()) {
        replaceCollections(sampleCollections());
        co_return;
    }
    const QPointer<CollectionsViewModel> self(this);
    setLoading(true);
    setError(nullptr);
    // Moved on before the request, so a further page already under way is dropped even if it
    // answers before this load does, or if this load then fails.
    ++listGeneration_;

    std::optional<CollectionListResponse> response;
    std::exception_ptr failure;
    try {
        QCoro::Task<CollectionListResponse> fetch = ZarnKit::ZarnNextAPI::fetchCollectionsList(kPageSize, 1);
        response = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have been destroyed while the request ran. The exception is only stored above,
    // so this check comes before any member is touched on the failure path too.
    if (!self) co_return;
    if (failure) {
        setError(failure);
        logCollections(LogLevel::error, QStringLiteral("Failed to load collections: ") + Platform::describeCurrentException(failure),
                function, __LINE__);
        setLoading(false);
        co_return;
    }
    logCollections(LogLevel::info, QStringLiteral("Got collections response: ") + countText(*response) + QStringLiteral(" collections"),
            function, __LINE__);
    // This moves the generation on a second time, for a loadMore() that began while this request
    // ran. If it asked for page 4 of the old list, appending that answer after the new page 1
    // would leave out pages 2 and 3.
    replaceCollections(response->collections);
    setCurrentPage(1);
    setHasMore(response->hasMore);
    // isLoading stays true until the cache write ends. saveToCache() catches a failed write
    // itself, so the flag is still cleared below.
    co_await saveToCache(*response);
    if (!self) co_return;
    setLoading(false);
}

QCoro::Task<> CollectionsViewModel::refresh()
{
    logCollections(LogLevel::info, QStringLiteral("Refreshing collections"), QStringLiteral("refresh()"), __LINE__);
    const QPointer<CollectionsViewModel> self(this);
    setRefreshing(true);
    // A failed fetch comes back as error_ and not as an exception, so isRefreshing is cleared
    // after a failure as well.
    co_await loadCollections();
    if (!self) co_return;
    setRefreshing(false);
}

QCoro::Task<> CollectionsViewModel::loadMore()
{
    const QString function = QStringLiteral("loadMore()");
    logCollections(LogLevel::info, QStringLiteral("Loading more collections"), function, __LINE__);
    if (ZarnKit::PreviewUtils::isPreview()) co_return;
    // Nothing suspends between this test and setLoadingMore(true), so a second call on the same
    // thread returns here and cannot ask for the same page twice.
    if (!hasMore_ || isLoadingMore_) co_return;
    const QPointer<CollectionsViewModel> self(this);
    setLoadingMore(true);
    const qint64 page = currentPage_ + 1;
    // Taken before the co_await; it identifies the list that this page continues.
    const quint64 generation = listGeneration_;

    std::optional<CollectionListResponse> response;
    std::exception_ptr failure;
    try {
        QCoro::Task<CollectionListResponse> fetch = ZarnKit::ZarnNextAPI::fetchCollectionsList(kPageSize, page);
        response = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        logCollections(LogLevel::error,
                QStringLiteral("Failed to load more collections: ") + Platform::describeCurrentException(failure),
                function, __LINE__);
        // The list, currentPage_ and hasMore_ are left alone, so the next call asks for the same
        // page again. error_ is not set either, as it belongs to first-page loads.
        setLoadingMore(false);
        co_return;
    }
    logCollections(LogLevel::info, QStringLiteral("Got more collections: ") + countText(*response) + QStringLiteral(" collections"),
            function, __LINE__);
    if (generation != listGeneration_) {
        logCollections(LogLevel::info, QStringLiteral("Dropped page %1 of collections: the list was loaded again meanwhile").arg(page),
                function, __LINE__);
    } else {
        setCollections(collections_ + response->collections);
        // With the generation unchanged no load has reset currentPage_, so this gives the page
        // number that was requested.
        setCurrentPage(currentPage_ + 1);
        setHasMore(response->hasMore);
    }
    // Cleared after a dropped answer too; otherwise the test at the top would turn away every
    // later call.
    setLoadingMore(false);
}

QCoro::Task<> CollectionsViewModel::loadFromCache()
{
    const QString function = QStringLiteral("loadFromCache()");
    logCollections(LogLevel::info, QStringLiteral("Loading collections from cache"), function, __LINE__);
    const QPointer<CollectionsViewModel> self(this);
    std::optional<CollectionListResponse> cached;
    std::exception_ptr failure;
    try {
        QCoro::Task<CollectionListResponse> read = cache_.object(cacheKey());
        cached = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // When the cache cannot deliver, the current list and hasMore_ stay and error_ is not set.
    // Past this block cached holds a value, because the read either assigned it or threw.
    if (failure) {
        logCollections(LogLevel::warn, QStringLiteral("Failed to load collections cache: ") + Platform::localizedDescriptionOf(failure),
                function, __LINE__);
        co_return;
    }
    replaceCollections(cached->collections);
    setHasMore(cached->hasMore);
    logCollections(LogLevel::info, QStringLiteral("Set collections from cache"), function, __LINE__);
}

// The response is taken by value, so the coroutine owns it while suspended and can move it into
// the cache. No member is used after the co_await, which is why there is no QPointer check here.
QCoro::Task<> CollectionsViewModel::saveToCache(CollectionListResponse response)
{
    const QString function = QStringLiteral("saveToCache(_:)");
    logCollections(LogLevel::info, QStringLiteral("Saving collections to cache"), function, __LINE__);
    std::exception_ptr failure;
    try {
        QCoro::Task<> write =
            cache_.setObject(std::move(response), cacheKey(), Platform::ObjectCache::Expiry::seconds(kCacheExpirySeconds));
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logCollections(LogLevel::error, QStringLiteral("Failed to cache collections: ") + Platform::localizedDescriptionOf(failure),
                function, __LINE__);
}

void CollectionsViewModel::replaceCollections(QList<CollectionListItem> collections)
{
    // Moves on even if the new list equals the old one and no signal follows. loadMore() calls
    // setCollections() directly instead, because appending a page continues the same list.
    ++listGeneration_;
    setCollections(std::move(collections));
}

void CollectionsViewModel::setCollections(QList<CollectionListItem> collections)
{
    if (storeIfChanged(collections_, std::move(collections))) emit collectionsChanged();
}

void CollectionsViewModel::setLoading(bool loading)
{
    if (storeIfChanged(isLoading_, loading)) emit isLoadingChanged(loading);
}

void CollectionsViewModel::setError(std::exception_ptr error)
{
    if (storeIfChanged(error_, std::move(error))) emit errorChanged();
}

void CollectionsViewModel::setRefreshing(bool refreshing)
{
    if (storeIfChanged(isRefreshing_, refreshing)) emit isRefreshingChanged(refreshing);
}

void CollectionsViewModel::setHasMore(bool hasMore)
{
    if (storeIfChanged(hasMore_, hasMore)) emit hasMoreChanged(hasMore);
}

void CollectionsViewModel::setLoadingMore(bool loading)
{
    if (storeIfChanged(isLoadingMore_, loading)) emit isLoadingMoreChanged(loading);
}

void CollectionsViewModel::setCurrentPage(qint64 page)
{
    if (storeIfChanged(currentPage_, page)) emit currentPageChanged(page);
}

}  // namespace Zarn

#include "moc_CollectionsViewModel.cpp"

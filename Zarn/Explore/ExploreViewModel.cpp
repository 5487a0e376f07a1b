/*
 * Runs the page's loads as coroutines that publish through the private setters, each paired with
 * its change signal. A server answer goes from loadExploreData to processExploreResponse, which
 * publishes the rows and then writes them to the cache; loadFromCache publishes through the same
 * setter. A caller that wants both should await loadFromCache first, or a slow cache read can
 * replace newer rows. The model may be destroyed during any wait, so a QPointer is checked before
 * members are touched again.
 */
#include "ExploreViewModel.h"

#include "ExploreDisplaySections.h"
#include "ExplorePreviewSample.h"

#include "Zarn/Common/ChangedValue.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/PreviewUtils.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStore.h"

#include "Platform/Error.h"

#include <QDateTime>
#include <QPointer>

namespace Zarn {

using ZarnKit::clog;
using ZarnKit::LogLevel;

const QString ExploreViewModel::kCacheKey = QStringLiteral("ExploreViewCache");

ExploreViewModel::ExploreViewModel(QObject* parent) : QObject(parent) {}

void ExploreViewModel::setNeedRelogin(bool needRelogin)
{
    assignIfChanged(this, needRelogin_, needRelogin, &ExploreViewModel::needReloginChanged);
}

QCoro::Task<> ExploreViewModel::loadExploreData()
{
    clog(LogLevel::info, QStringLiteral("Loading explore data from api..."));
    // The preview leaves before any flag is set, so isLoading, the cache and the refresh date stay
    // as they were.
    if (ZarnKit::PreviewUtils::isPreview()) {
        setSections(explorePreviewSections());
        co_return;
    }
    const QPointer<ExploreViewModel> self(this);
    setIsLoading(true);
    setError(nullptr);

    std::optional<ZarnKit::ExploreResponse> response;
    std::exception_ptr failure;
    try {
        // Kept in the coroutine frame, so it lasts through the wait.
        const Platform::CancellationToken token = lifetime_.token();
        response = co_await ZarnKit::ZarnNextAPI::fetchExploreData(token);
    } catch (...) {
        // Only stored here, because it must not be reported before the check that the model still
        // exists.
        failure = std::current_exception();
    }
    if (!self) co_return;

    if (response) {
        clog(LogLevel::info, QStringLiteral("Got explore data response: id: %1, %2")
                                 .arg(ZarnKit::logExcerpt(response->id))
                                 .arg(response->content.size()));
        // The rows are published before the cache write, but isLoading stays true until that write
        // ends. saveToCache swallows its own failure, so the refresh date is stored even when
        // caching failed.
        co_await processExploreResponse(std::move(response->content));
        if (!self) co_return;
        storeLastRefreshDate();
    } else {
        setError(failure);
        clog(LogLevel::error,
             QStringLiteral("Failed to load explore data: ") + Platform::describeCurrentException(failure));
    }
    setIsLoading(false);
    setIsRefreshing(false);
}

QCoro::Task<> ExploreViewModel::refresh()
{
    if (isLoading_ || isRefreshing_) {
        clog(LogLevel::info, QStringLiteral("Already loading or refreshing, skipping refresh"));
        co_return;
    }
    clog(LogLevel::info, QStringLiteral("Refreshing explore data"));
    const QPointer<ExploreViewModel> self(this);
    setIsRefreshing(true);
    co_await loadExploreData();
    if (!self) co_return;
    // loadExploreData has usually cleared this already; the preview path returns early and relies
    // on this line.
    setIsRefreshing(false);
}

QCoro::Task<> ExploreViewModel::processExploreResponse(QList<ZarnKit::ExploreSection> content)
{
    setSections(exploreDisplaySections(content));
    // The by-value parameter takes a copy of sections_, so rows published during the write do not
    // alter what is saved.
    co_await saveToCache(sections_);
}

QCoro::Task<> ExploreViewModel::loadFromCache()
{
    clog(LogLevel::info, QStringLiteral("Loading explore data from cache"));
    // Becomes null when the model is destroyed, whereas the bare this pointer would dangle.
    const QPointer<ExploreViewModel> self(this);
    std::optional<QList<ViewExploreSection>> cached;
    std::exception_ptr failure;
    try {
        cached = co_await cache_.object(kCacheKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    if (cached) {
        setSections(std::move(*cached));
        clog(LogLevel::info, QStringLiteral("Set explore data from cache"));
    } else {
        clog(LogLevel::warn,
             QStringLiteral("Failed to load explore view cache: ") + Platform::localizedDescriptionOf(failure));
    }
}

QCoro::Task<> ExploreViewModel::saveToCache(QList<ViewExploreSection> sections)
{
    clog(LogLevel::info, QStringLiteral("Saving explore data to cache"));
    // The write goes on when the model goes; the storage outlives it.
    std::exception_ptr failure;
    try {
        co_await cache_.setObject(std::move(sections), kCacheKey);
    } catch (...) {
        failure = std::current_exception();
    }
    // From here on only locals and static calls are used, so this method needs no check that the
    // model still exists.
    if (failure)
        clog(LogLevel::error,
             QStringLiteral("Failed to cache explore view: ") + Platform::localizedDescriptionOf(failure));
}

void ExploreViewModel::storeLastRefreshDate()
{
    // UTC keeps the stored moment independent of the device's time zone.
    Velmora::PersistStore::set(ZarnKit::ZarnUserSettingsEntry::exploreLastRefreshDate, QDateTime::currentDateTimeUtc());
    clog(LogLevel::info, QStringLiteral("Stored explore last refresh date"));
}

void ExploreViewModel::setSections(QList<ViewExploreSection> sections)
{
    assignIfChanged(this, sections_, std::move(sections), &ExploreViewModel::sectionsChanged);
}

void ExploreViewModel::setIsLoading(bool isLoading)
{
    assignIfChanged(this, isLoading_, isLoading, &ExploreViewModel::isLoadingChanged);
}

void ExploreViewModel::setError(std::exception_ptr error)
{
    assignIfChanged(this, error_, std::move(error), &ExploreViewModel::errorChanged);
}

void ExploreViewModel::setIsRefreshing(bool isRefreshing)
{
    assignIfChanged(this, isRefreshing_, isRefreshing, &ExploreViewModel::isRefreshingChanged);
}

}  // namespace Zarn

#include "moc_ExploreViewModel.cpp"

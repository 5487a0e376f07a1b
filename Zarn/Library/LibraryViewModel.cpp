/*
 * Fills the tag library's sections from the cache or the server and reports changes through
 * assignIfChanged(). loadFromCache() and refresh() both convert a tag response with
 * librarySections(), and refresh() stores its response under the key that loadFromCache() reads.
 * Both check a QPointer after a co_await before they use the model's members again.
 */
#include "LibraryViewModel.h"

#include "Zarn/Common/ChangedValue.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Logging.h"

#include "Platform/Error.h"

#include <QPointer>

namespace Zarn {

using ZarnKit::clog;
using ZarnKit::LogLevel;

const QString LibraryViewModel::kCacheKey = QStringLiteral("LIBRARY_TAGS_CACHE");

LibraryViewModel::LibraryViewModel(QObject* parent) : QObject(parent) {}

QCoro::Task<> LibraryViewModel::loadFromCache()
{
    const QPointer<LibraryViewModel> self(this);
    std::optional<ZarnKit::ZarnTagResponse> cached;
    std::exception_ptr failure;
    try {
        cached = co_await cache_.object(kCacheKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    // No value means the read threw, so failure is set in the other branch. A failed read is only
    // logged: the sections and error_ stay as they were.
    if (cached) {
        setSections(librarySections(cached->tags));
        clog(LogLevel::info, QStringLiteral("Loaded %1 tags from cache").arg(cached->tags.size()));
    } else {
        clog(LogLevel::warn,
             QStringLiteral("Couldn't load tags from cache: ") + Platform::describeCurrentException(failure));
    }
}

QCoro::Task<> LibraryViewModel::refresh()
{
    const QPointer<LibraryViewModel> self(this);
    setIsLoading(true);
    setError(nullptr);

    std::optional<ZarnKit::ZarnTagResponse> response;
    std::exception_ptr failure;
    try {
        // The token comes from lifetime_, so destroying the model cancels the request; the
        // coroutine then stops at the check below when it resumes.
        const Platform::CancellationToken token = lifetime_.token();
        response = co_await ZarnKit::ZarnNextAPI::fetchTags(kTagCount, 1, kPreviewCount, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    if (response) {
        clog(LogLevel::info, QStringLiteral("Loaded %1 tags").arg(response->tags.size()));
        // Published before the cache write, so the new sections do not wait for it. isLoading,
        // however, stays true until the write has ended.
        setSections(librarySections(response->tags));
        std::exception_ptr cacheFailure;
        try {
            co_await cache_.setObject(*response, kCacheKey);
        } catch (...) {
            cacheFailure = std::current_exception();
        }
        // A failed write is logged and kept out of error_, since the server load itself succeeded.
        // Logging needs no member, so it can come before the check that the model still exists.
        if (cacheFailure)
            clog(LogLevel::error, QStringLiteral("Couldn't cache tags: ") + Platform::describeCurrentException(cacheFailure));
        if (!self) co_return;
    } else {
        // The sections shown so far stay in place next to the error.
        setError(failure);
    }
    setIsLoading(false);
}

void LibraryViewModel::setHasLoaded(bool hasLoaded)
{
    assignIfChanged(this, hasLoaded_, hasLoaded, &LibraryViewModel::hasLoadedChanged);
}

void LibraryViewModel::setIsSearchPresented(bool isSearchPresented)
{
    assignIfChanged(this, isSearchPresented_, isSearchPresented, &LibraryViewModel::isSearchPresentedChanged);
}

void LibraryViewModel::setSections(QList<LibrarySection> sections)
{
    assignIfChanged(this, sections_, std::move(sections), &LibraryViewModel::sectionsChanged);
}

void LibraryViewModel::setIsLoading(bool isLoading)
{
    assignIfChanged(this, isLoading_, isLoading, &LibraryViewModel::isLoadingChanged);
}

void LibraryViewModel::setError(std::exception_ptr error)
{
    assignIfChanged(this, error_, std::move(error), &LibraryViewModel::errorChanged);
}

}  // namespace Zarn

#include "moc_LibraryViewModel.cpp"

/*
 * Downloads the feed or a release notes file through one request helper and puts the outcome in a
 * result struct. Both coroutines wait for the response, sort out cancellation and failure, and
 * only then read the body. The feed is parsed on a worker, while the notes are decoded right in
 * the coroutine.
 */
#include "UpdateFeedFetch.h"

#include "Platform/Updates/UpdateTransfer.h"
#include "Platform/WorkerTask.h"

#include <QStringDecoder>

namespace Platform {

namespace {
// Not a coroutine itself: it fills in the request and hands back the task of sendUpdateRequest(),
// so its reference parameters are read before it returns.
QCoro::Task<UpdateResponse> fetchDocument(QNetworkAccessManager* network, const QUrl& url, PlainHTTP plainHTTP,
                                          qint64 maximumBytes, const CancellationToken& cancellation)
{
    UpdateRequest request;
    request.url = url;
    request.plainHTTP = plainHTTP;
    request.maximumBodySize = maximumBytes;
    request.cancellation = cancellation;
    return sendUpdateRequest(network, std::move(request));
}
}  // namespace

QCoro::Task<FetchedUpdateFeed> fetchUpdateFeed(QNetworkAccessManager* network, QUrl url, CancellationToken cancellation)
{
    const PlainHTTP plainHTTP = updatePlainHTTP(url);
    const UpdateResponse response =
        co_await fetchDocument(network, url, plainHTTP, UpdateFeedLimits::kDocumentBytes, cancellation);
    FetchedUpdateFeed fetched;
    // The order matters: a cancelled fetch carries neither feed nor failure, and a body over the
    // limit counts as a malformed feed, not an unreachable one.
    if (response.cancelled) {
        fetched.cancelled = true;
    } else if (response.tooLarge) {
        fetched.failure = UpdateFailure{UpdateFailureKind::malformedFeed, response.failure};
    } else if (!response.succeeded()) {
        fetched.failure = UpdateFailure{UpdateFailureKind::feedUnreachable, response.failure};
    } else {
        // A feed of up to a mebibyte is read off the GUI thread.
        auto parse = [body = response.body, plainHTTP] { return parseUpdateFeed(body, plainHTTP); };
        try {
            UpdateFeed feed = co_await runOnWorker(std::move(parse));
            fetched.feed.emplace(std::move(feed));
        } catch (const UpdateFeedError& error) {
            fetched.failure = UpdateFailure{UpdateFailureKind::malformedFeed, error.detail()};
        }
    }
    co_return fetched;
}

QCoro::Task<FetchedReleaseNotes> fetchReleaseNotes(QNetworkAccessManager* network, QUrl url, PlainHTTP plainHTTP,
                                                   CancellationToken cancellation)
{
    const UpdateResponse response =
        co_await fetchDocument(network, url, plainHTTP, UpdateFeedLimits::kReleaseNotesBytes, cancellation);
    FetchedReleaseNotes fetched;
    // Copied before the success test, so that the early return carries it too.
    fetched.cancelled = response.cancelled;
    if (!response.succeeded()) {
        fetched.failure = response.failure;
        co_return fetched;
    }
    // Stateless makes a character cut off at the end of the body an error instead of bytes kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    fetched.markdown = decoder.decode(response.body);
    if (decoder.hasError()) {
        fetched.markdown.clear();
        fetched.failure = QStringLiteral("the release notes are not UTF-8 text");
    }
    co_return fetched;
}

}  // namespace Platform

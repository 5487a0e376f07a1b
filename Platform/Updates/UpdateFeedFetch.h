#pragma once

#include "Platform/Cancellation.h"
#include "Platform/TrustedServiceURL.h"
#include "Platform/Updates/UpdateFeed.h"
#include "Platform/Updates/UpdateUserDriver.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

#include <optional>

namespace Platform {

struct FetchedUpdateFeed {
    bool cancelled = false;
    std::optional<UpdateFeed> feed;
    std::optional<UpdateFailure> failure;  // feedUnreachable or malformedFeed
};

// Fetches and reads the feed at `url` (at most UpdateFeedLimits::kDocumentBytes),
// off the GUI thread, its items over what updatePlainHTTP(url) allows.
QCoro::Task<FetchedUpdateFeed> fetchUpdateFeed(QNetworkAccessManager* network, QUrl url, CancellationToken cancellation);

struct FetchedReleaseNotes {
    bool cancelled = false;
    QString markdown;
    QString failure;  // empty when they were read
};

// Reads the Markdown file of a notes link (at most UpdateFeedLimits::kReleaseNotesBytes, UTF-8),
// over what `plainHTTP` (the feed's) allows.
QCoro::Task<FetchedReleaseNotes> fetchReleaseNotes(QNetworkAccessManager* network, QUrl url, PlainHTTP plainHTTP,
                                                   CancellationToken cancellation);

}  // namespace Platform

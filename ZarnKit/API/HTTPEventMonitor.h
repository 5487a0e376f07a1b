#pragma once

#include "HTTPError.h"
#include "HTTPHeaders.h"
#include "HTTPResponse.h"

#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace ZarnKit {

struct HTTPRequest;

// One try at a request: the first send or one retry, with the redirect hops
// it followed. Identifiers are unique in the process.
struct HTTPTaskInfo {
    quint64 identifier = 0;
    int retryCount = 0;  // 0 for the first try
    QUrl originalURL;
    // The hop in progress or last made.
    QByteArray method;
    QUrl currentURL;
    HTTPHeaders requestHeaders;  // as given; the Qt network layer adds its own after them
    std::optional<HTTPResponse> response;  // the latest answer
};

// One hop of a task: a request and its answer, if any.
struct HTTPTransactionMetrics {
    enum class FetchType { networkLoad, localCache, localAnswer };

    QUrl requestURL;
    std::optional<HTTPResponse> response;
    FetchType fetchType = FetchType::networkLoad;
    bool proxyConnection = false;
    std::optional<bool> reusedConnection;  // Qt does not tell
    std::optional<QString> networkProtocolName;  // "http/1.1", "h2"
    Platform::Timestamp fetchStart;
    std::optional<Platform::Timestamp> responseEnd;
};

struct HTTPTaskMetrics {
    QList<HTTPTransactionMetrics> transactions;  // in the order made
    int redirectCount = 0;
    Platform::Timestamp taskStart;
    Platform::Timestamp taskEnd;
};

QString toString(HTTPTransactionMetrics::FetchType fetchType);

// Hears what a session does, on the main thread, as it happens. Every
// notification does nothing unless overridden.
class HTTPEventMonitor {
public:
    virtual ~HTTPEventMonitor() = default;

    // A hop of a task went out (the first, or one after a redirect).
    virtual void taskDidSendRequest(const HTTPTaskInfo&) {}
    // The task is about to follow `redirect` to `newURL`.
    virtual void taskWillPerformRedirection(const HTTPTaskInfo&, const HTTPResponse& /*redirect*/, const QUrl& /*newURL*/) {}
    virtual void taskDidFinishCollectingMetrics(const HTTPTaskInfo&, const HTTPTaskMetrics&) {}
    // The task ended: with its answer, or failed (transport, time-out,
    // cancellation; `error` is null otherwise). Validation comes after.
    virtual void taskDidComplete(const HTTPTaskInfo&, const HTTPError* /*error*/) {}
    // The request is sent again after `delay`; `failed` is the task that failed.
    virtual void requestWillRetry(const HTTPTaskInfo& /*failed*/, const HTTPError& /*error*/,
                                  std::chrono::milliseconds /*delay*/) {}
    // The request failed for good: this is what its caller gets.
    virtual void requestDidFail(const HTTPRequest&, const HTTPError& /*error*/) {}
};

}  // namespace ZarnKit

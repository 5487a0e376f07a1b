#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QSet>

#include <chrono>

namespace ZarnKit {

class HTTPError;

// When a failed request is sent again, and after how long. The defaults are
// the standard policy: at most 2 retries, 0.5 s then 1 s apart, of idempotent
// methods that failed with a passing status or connection failure.
struct HTTPRetryPolicy {
    int retryLimit = 2;
    double exponentialBackoffBase = 2;
    std::chrono::milliseconds exponentialBackoffScale{500};
    QSet<QByteArray> retryableMethods = standardRetryableMethods();
    QSet<int> retryableStatusCodes = standardRetryableStatusCodes();
    QSet<QNetworkReply::NetworkError> retryableNetworkErrors = standardRetryableNetworkErrors();

    static HTTPRetryPolicy none() { return {.retryLimit = 0}; }

    static QSet<QByteArray> standardRetryableMethods();
    static QSet<int> standardRetryableStatusCodes();
    static QSet<QNetworkReply::NetworkError> standardRetryableNetworkErrors();

    // The wait before retry number `retryCount` (0 for the first retry):
    // scale x base^retryCount.
    std::chrono::milliseconds delayBeforeRetry(int retryCount) const;
    // Whether a request of `method` that ended in `error` after `retryCount`
    // retries is worth sending again. Cancellations never are.
    bool shouldRetry(const QByteArray& method, const HTTPError& error, int retryCount) const;
};

}  // namespace ZarnKit

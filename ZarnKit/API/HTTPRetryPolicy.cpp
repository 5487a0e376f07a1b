#include "HTTPRetryPolicy.h"

#include "HTTPError.h"

#include <cmath>

namespace ZarnKit {

namespace {
// The connection failures that are retried, by the name the failure goes by on
// other systems, with Qt's code for it. Retried failures with no code of their
// own in Qt, and so not listed: background session in use by another process,
// background session was disconnected, call is active, cannot load from
// network, data not allowed, download decoding failed mid-stream, download
// decoding failed to complete, international roaming off.
struct RetryableFailure {
    const char* failure;
    QNetworkReply::NetworkError error;
};
constexpr RetryableFailure kRetryableFailures[] = {
    {"bad server response", QNetworkReply::ProtocolFailure},
    {"cannot connect to host", QNetworkReply::ConnectionRefusedError},
    {"cannot find host", QNetworkReply::HostNotFoundError},
    {"DNS lookup failed", QNetworkReply::HostNotFoundError},
    {"network connection lost", QNetworkReply::RemoteHostClosedError},
    {"network connection lost", QNetworkReply::TemporaryNetworkFailureError},
    {"not connected to the internet", QNetworkReply::NetworkSessionFailedError},
    // Qt reports certificate problems (a bad date, not yet valid) as a failed handshake.
    {"secure connection failed", QNetworkReply::SslHandshakeFailedError},
    {"server certificate has a bad date", QNetworkReply::SslHandshakeFailedError},
    {"server certificate not yet valid", QNetworkReply::SslHandshakeFailedError},
    {"timed out", QNetworkReply::TimeoutError},
};
}  // namespace

QSet<QByteArray> HTTPRetryPolicy::standardRetryableMethods()
{
    return {"DELETE", "GET", "HEAD", "OPTIONS", "PUT", "TRACE"};
}

QSet<int> HTTPRetryPolicy::standardRetryableStatusCodes() { return {408, 500, 502, 503, 504}; }

QSet<QNetworkReply::NetworkError> HTTPRetryPolicy::standardRetryableNetworkErrors()
{
    QSet<QNetworkReply::NetworkError> errors;
    for (const RetryableFailure& row : kRetryableFailures) errors.insert(row.error);
    return errors;
}

std::chrono::milliseconds HTTPRetryPolicy::delayBeforeRetry(int retryCount) const
{
    const double scale = static_cast<double>(exponentialBackoffScale.count());
    return std::chrono::milliseconds(std::llround(scale * std::pow(exponentialBackoffBase, retryCount)));
}

bool HTTPRetryPolicy::shouldRetry(const QByteArray& method, const HTTPError& error, int retryCount) const
{
    if (retryCount >= retryLimit || !retryableMethods.contains(method)) return false;
    switch (error.kind()) {
    case HTTPError::Kind::transport: return retryableNetworkErrors.contains(error.networkError());
    case HTTPError::Kind::invalidURL:
    case HTTPError::Kind::cancelled: return false;
    default: return error.statusCode() && retryableStatusCodes.contains(*error.statusCode());
    }
}

}  // namespace ZarnKit

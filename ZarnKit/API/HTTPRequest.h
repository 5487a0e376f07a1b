#pragma once

#include "HTTPHeaders.h"
#include "HTTPRetryPolicy.h"

#include "Platform/BoundedReplyBody.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace ZarnKit {

// A request address as a caller has it: a text, parsed when the request is
// sent (an unusable one fails with HTTPError::Kind::invalidURL), or a URL
// already formed.
class RequestURL {
public:
    RequestURL() = default;
    RequestURL(QString text) : text_(std::move(text)) {}
    RequestURL(const char* text) : text_(QString::fromUtf8(text)) {}
    RequestURL(QUrl url) : text_(url.toString(QUrl::FullyEncoded)), url_(std::move(url)) {}

    const QString& text() const { return text_; }
    // The absolute URL to send to; none when the text does not parse strictly
    // or names no scheme (or no host for http and https).
    std::optional<QUrl> url() const;

private:
    QString text_;
    std::optional<QUrl> url_;
};

// The base text followed directly by the path text: nothing is added or
// removed, so a base ending in "/" and a path starting with one give "//".
QString joinedURLText(const QString& base, const QString& path);

using QueryItem = std::pair<QString, QString>;

// The text parsed as URL components with the query set to `items` in their
// order, names and values percent-encoded down to the unreserved characters
// (a "+" or "&" in a value reaches the server as itself); none when the text
// does not parse.
std::optional<QUrl> urlWithQueryItems(const QString& text, const QList<QueryItem>& items);

// What the session does with an answer that points elsewhere (301, 302, 303,
// 307, 308 with a "Location").
enum class RedirectHandling {
    follow,  // by hand, hop by hop, so that event monitors and the locally answered schemes see each hop
    stop,    // hand the redirect answer itself to the caller
};

struct HTTPRequest {
    QByteArray method = "GET";
    RequestURL url;
    HTTPHeaders headers;
    // Sent as JSON: "Content-Type" = "application/json" is added when absent.
    std::optional<QByteArray> body;
    RedirectHandling redirects = RedirectHandling::follow;
    // Status 200 to 299, and a non-empty body of a MIME type that "Accept"
    // allows; a failure is an error the retry policy may retry. Off: every
    // answer is returned as it came.
    bool validate = true;
    // The session's policy when absent.
    std::optional<HTTPRetryPolicy> retryPolicy;
    // A success whose body passes this many bytes fails (the transfer is
    // aborted as soon as that shows); of any other answer only a short prefix
    // is read.
    qint64 maximumBodySize = Platform::kMaximumJSONBodySize;
    // Each MiB of an answer that has arrived moves the request's deadline
    // this much later (zero: it stays), for an answer that a slow link brings
    // in more time than any other.
    std::chrono::milliseconds deadlinePerMiB{0};
};

}  // namespace ZarnKit

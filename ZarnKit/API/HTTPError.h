#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace ZarnKit {

// Every failure of a request sent through an HTTPSession, as its callers get
// it: which step failed, and what it failed on.
class HTTPError : public Platform::Error {
public:
    enum class Kind {
        invalidURL,               // the request's address is not a usable URL; nothing was sent
        transport,                // no answer after the last retry; networkError() tells why
        unacceptableStatusCode,   // an answer outside 200 to 299; statusCode()
        unacceptableContentType,  // a body whose MIME type the request did not accept
        emptyBody,                // no body where one was needed
        decoding,                 // a body that is not the expected JSON; underlying()
        cancelled,                // the caller's token was cancelled
    };

    static HTTPError invalidURL(QString urlText);
    static HTTPError transport(QNetworkReply::NetworkError error, QString errorString, QUrl url);
    static HTTPError timedOut(QUrl url);
    static HTTPError unacceptableStatusCode(int statusCode, QUrl url);
    // `contentType` is the answer's MIME type; empty when it named none.
    static HTTPError unacceptableContentType(QByteArray contentType, QList<QByteArray> acceptable, int statusCode,
                                             QUrl url);
    static HTTPError emptyBody(int statusCode, QUrl url);
    static HTTPError decoding(std::shared_ptr<const Platform::Error> underlying, int statusCode, QUrl url);
    static HTTPError cancelled(QUrl url);

    Kind kind() const { return kind_; }
    // The address that failed: the request's, or the one a redirect led to.
    const QUrl& url() const { return url_; }
    // The text given for an invalid URL.
    const QString& urlText() const { return urlText_; }
    // The status of the answer the error is about, when there was one.
    std::optional<int> statusCode() const { return statusCode_; }
    // Qt's reason for a transport failure: TimeoutError after the session's own
    // time-out, OperationCanceledError for a cancellation, NoError otherwise.
    QNetworkReply::NetworkError networkError() const { return networkError_; }
    const QString& networkErrorString() const { return networkErrorString_; }
    bool isTimeout() const { return kind_ == Kind::transport && networkError_ == QNetworkReply::TimeoutError; }
    const QByteArray& responseContentType() const { return responseContentType_; }
    const QList<QByteArray>& acceptableContentTypes() const { return acceptableContentTypes_; }
    // The error beneath a decoding failure (a Platform::Json::DecodingError).
    const std::shared_ptr<const Platform::Error>& underlying() const { return underlying_; }

    QString describe() const override;
    QString localizedDescription() const override;

private:
    explicit HTTPError(Kind kind, QUrl url) : kind_(kind), url_(std::move(url)) {}

    Kind kind_;
    QUrl url_;
    QString urlText_;
    std::optional<int> statusCode_;
    QNetworkReply::NetworkError networkError_ = QNetworkReply::NoError;
    QString networkErrorString_;
    QByteArray responseContentType_;
    QList<QByteArray> acceptableContentTypes_;
    std::shared_ptr<const Platform::Error> underlying_;
};

// Whether `failure` is a cancellation: the caller's own or the HTTP layer's.
bool isCancellation(const std::exception_ptr& failure);

}  // namespace ZarnKit

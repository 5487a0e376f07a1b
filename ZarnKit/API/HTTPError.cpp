/*
 * Builds the errors of the HTTP layer, with a factory for each kind, and turns them into text.
 * Each factory fills only the details its kind has, and describe relies on that when it picks a
 * sentence by kind. localizedDescription puts translated texts in front for time-outs and
 * cancellations, and isCancellation sorts a caught exception by type and kind.
 */
#include "HTTPError.h"

#include "Platform/Cancellation.h"

#include <QCoreApplication>

namespace ZarnKit {

HTTPError HTTPError::invalidURL(QString urlText)
{
    // There is no usable URL to keep, so url() stays empty and the given text is stored instead.
    HTTPError error(Kind::invalidURL, QUrl());
    error.urlText_ = std::move(urlText);
    return error;
}

HTTPError HTTPError::transport(QNetworkReply::NetworkError networkError, QString errorString, QUrl url)
{
    HTTPError error(Kind::transport, std::move(url));
    error.networkError_ = networkError;
    error.networkErrorString_ = std::move(errorString);
    return error;
}

HTTPError HTTPError::timedOut(QUrl url)
{
    // Sets the transport kind together with TimeoutError, the pair that isTimeout looks for.
    return transport(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."), std::move(url));
}

HTTPError HTTPError::unacceptableStatusCode(int statusCode, QUrl url)
{
    HTTPError error(Kind::unacceptableStatusCode, std::move(url));
    error.statusCode_ = statusCode;
    return error;
}

HTTPError HTTPError::unacceptableContentType(QByteArray contentType, QList<QByteArray> acceptable, int statusCode,
                                             QUrl url)
{
    HTTPError error(Kind::unacceptableContentType, std::move(url));
    error.statusCode_ = statusCode;
    error.responseContentType_ = std::move(contentType);
    error.acceptableContentTypes_ = std::move(acceptable);
    return error;
}

HTTPError HTTPError::emptyBody(int statusCode, QUrl url)
{
    HTTPError error(Kind::emptyBody, std::move(url));
    error.statusCode_ = statusCode;
    return error;
}

HTTPError HTTPError::decoding(std::shared_ptr<const Platform::Error> underlying, int statusCode, QUrl url)
{
    HTTPError error(Kind::decoding, std::move(url));
    error.statusCode_ = statusCode;
    error.underlying_ = std::move(underlying);
    return error;
}

HTTPError HTTPError::cancelled(QUrl url)
{
    HTTPError error(Kind::cancelled, std::move(url));
    // For callers of networkError() only: the kind is not transport, so describe does not print
    // this code.
    error.networkError_ = QNetworkReply::OperationCanceledError;
    return error;
}

QString HTTPError::describe() const
{
    switch (kind_) {
    case Kind::invalidURL: return QStringLiteral("URL is not valid: %1").arg(urlText_);
    case Kind::transport:
        return QStringLiteral("The request to %1 failed with network error %2: %3")
            .arg(url_.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))
            .arg(static_cast<int>(networkError_))
            .arg(networkErrorString_);
    // Dereferenced without a check, because the one factory for this kind always sets the status.
    case Kind::unacceptableStatusCode: return QStringLiteral("Response status code was unacceptable: %1.").arg(*statusCode_);
    case Kind::unacceptableContentType: {
        QStringList acceptable;
        for (const QByteArray& type : acceptableContentTypes_) acceptable << QString::fromLatin1(type);
        if (responseContentType_.isEmpty())
            return QStringLiteral("Response Content-Type was missing and acceptable content types (%1) do not match \"*/*\".")
                .arg(acceptable.join(QStringLiteral(", ")));
        // One call with both texts fills %1 and %2 in a single pass, so a "%2" inside the answer's
        // content type is left as it is.
        return QStringLiteral("Response Content-Type \"%1\" does not match any acceptable types: %2.")
            .arg(QString::fromLatin1(responseContentType_), acceptable.join(QStringLiteral(", ")));
    }
    case Kind::emptyBody: return QStringLiteral("Response could not be serialized, input data was empty.");
    case Kind::decoding:
        // A null underlying error is allowed and gives a placeholder text.
        return QStringLiteral("Response could not be decoded because of error: %1")
            .arg(underlying_ ? underlying_->describe() : QStringLiteral("<unknown>"));
    case Kind::cancelled: return QStringLiteral("Request explicitly cancelled.");
    }
    // The switch has no default, so a compiler can warn about a kind without a case; this line
    // answers for values outside the enumeration.
    return {};
}

QString HTTPError::localizedDescription() const
{
    switch (kind_) {
    case Kind::transport:
        //: A catalogue request got no answer in time.
        if (isTimeout()) return QCoreApplication::translate("HTTPError", "The request timed out.");
        return networkErrorString_;
    case Kind::cancelled:
        //: A catalogue request stopped because it was no longer wanted.
        return QCoreApplication::translate("HTTPError", "The request was cancelled.");
    // The remaining kinds have no translation and show the English text of describe.
    default: return describe();
    }
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        // Rethrowing is how the type behind a std::exception_ptr is found out; `failure` must not
        // be null.
        std::rethrow_exception(failure);
    } catch (const Platform::CancelledError&) {
        return true;
    } catch (const HTTPError& error) {
        // Only the kind decides: a transport failure that carries OperationCanceledError does not
        // count.
        return error.kind() == HTTPError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

}  // namespace ZarnKit

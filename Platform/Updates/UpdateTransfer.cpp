/*
 * Sends one updater request through the shared redirect loop and turns its outcome into a single
 * response. The address is checked before anything is sent, and the address that finally answers
 * is checked again by the same rule. judge() then sorts the outcome, from cancellation through
 * refusals and errors to success, and the first match decides. Failures come back as text in the
 * response.
 */
#include "UpdateTransfer.h"

#include "Platform/TransferDeadlines.h"
#include "Platform/TrustedServiceURL.h"

#include <QDeadlineTimer>

namespace Platform {

namespace {

constexpr std::chrono::milliseconds kIdleTimeout{15000};

QString describeEnd(const RedirectOutcome& outcome)
{
    switch (outcome.end) {
    case RedirectOutcome::End::answered:
        break;
    case RedirectOutcome::End::timedOut:
        return QStringLiteral("the request timed out");
    case RedirectOutcome::End::cancelled:
        return QStringLiteral("the request was cancelled");
    case RedirectOutcome::End::refused:
        return QStringLiteral("a redirect was refused: ") + outcome.reason;
    case RedirectOutcome::End::tooManyRedirects:
        return QStringLiteral("too many redirects");
    case RedirectOutcome::End::locallyAnswered:
        return QStringLiteral("a redirect to ") + outcome.locationText;
    case RedirectOutcome::End::managerGone:
        return QStringLiteral("the program is quitting");
    }
    return {};
}

UpdateResponse judge(RedirectOutcome& outcome, const UpdateRequest& request)
{
    UpdateResponse response;
    // The token is asked as well as the outcome, so a cancel that comes after the answer still
    // wins and the body is dropped.
    if (outcome.end == RedirectOutcome::End::cancelled || request.cancellation.isCancelled()) {
        response.cancelled = true;
        return response;
    }
    if (outcome.end != RedirectOutcome::End::answered || !outcome.reply) {
        response.failure = describeEnd(outcome);
        return response;
    }
    QNetworkReply& reply = *outcome.reply;
    const QString where = reply.url().toDisplayString();
    // Body verdicts come before the status and the reply's own error, so an oversized answer is
    // reported by its size even when the reply carries an error too.
    if (outcome.body && outcome.body->outcome() == BoundedReplyBody::Outcome::tooLarge) {
        response.tooLarge = true;
        response.failure = QStringLiteral("the answer of %1 is larger than %2 bytes").arg(where).arg(request.maximumBodySize);
        return response;
    }
    if (outcome.body && outcome.body->outcome() == BoundedReplyBody::Outcome::refused) {
        response.failure = QStringLiteral("%1 is not https (or http to a loopback host)").arg(where);
        return response;
    }
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 means the reply has no HTTP status, so reply.error() below decides. 204
    // passes, while 304 fails here.
    if (status != 0 && (status < 200 || status >= 300)) {
        response.failure = QStringLiteral("%1 answered with HTTP status %2").arg(where).arg(status);
        return response;
    }
    if (reply.error() != QNetworkReply::NoError) {
        response.failure = QStringLiteral("%1: %2").arg(where, reply.errorString());
        return response;
    }
    // Taken last, so a response with a failure never carries a body.
    if (outcome.body) response.body = outcome.body->takeBody();
    return response;
}

}  // namespace

bool isAllowedUpdateURL(const QUrl& url, PlainHTTP plainHTTP)
{
    return url.isValid() && isTrustedServiceURL(url.toString(QUrl::FullyEncoded), plainHTTP);
}

PlainHTTP updatePlainHTTP(const QUrl& feedURL)
{
    // Only the host counts, not the scheme: a loopback feed read over https still lets its items
    // use plain http on loopback hosts.
    return isLoopbackHost(feedURL.host()) ? PlainHTTP::loopbackHosts : PlainHTTP::refused;
}

// The request is taken by value because the coroutine still needs it after suspending, when the
// caller's own may be gone.
QCoro::Task<UpdateResponse> sendUpdateRequest(QNetworkAccessManager* network, UpdateRequest request)
{
    const PlainHTTP plainHTTP = request.plainHTTP;
    if (!isAllowedUpdateURL(request.url, plainHTTP)) {
        UpdateResponse refused;
        const QString allowed = plainHTTP == PlainHTTP::loopbackHosts
                                    ? QStringLiteral(" is not https (or http to a loopback host)")
                                    : QStringLiteral(" is not https");
        refused.failure = request.url.toDisplayString() + allowed;
        co_return refused;
    }
    Hop hop;
    hop.request = QNetworkRequest(request.url);
    TransferLimits limits;
    limits.idleTimeout = kIdleTimeout;
    // The time starts running here, before the first hop is sent, not when an answer arrives.
    limits.deadline = QDeadlineTimer(requestDeadline(), Qt::PreciseTimer);
    limits.perMiB = wholeListTimePerMiB();
    limits.cancellation = request.cancellation;
    RedirectOptions options;
    // An allowed first address says nothing about where redirects end, so the answering one is
    // tested too. The rule is captured by value, independent of this frame.
    options.acceptsSuccess = [plainHTTP](const QNetworkReply& reply) {
        return isAllowedUpdateURL(reply.url(), plainHTTP);
    };
    // Copied rather than moved: judge() reads the request again afterwards for its token and size
    // limit.
    options.receiveBody = request.receiveBody;
    RedirectOutcome outcome =
        co_await sendFollowingRedirects(network, std::move(hop), std::move(limits), request.maximumBodySize, std::move(options));
    UpdateResponse response = judge(outcome, request);
    co_return response;
}

}  // namespace Platform

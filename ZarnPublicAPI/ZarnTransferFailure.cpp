/*
 * Turns the way a transfer ended into a normal return or an exception.
 */
#include "ZarnTransferFailure.h"

#include "ZarnNetworkError.h"

#include "Platform/RedirectRules.h"

namespace ZarnPublicAPI {

void throwIfUnanswered(const Platform::RedirectOutcome& outcome, const Platform::CancellationToken& cancellation)
{
    using End = Platform::RedirectOutcome::End;
    switch (outcome.end) {
    case End::answered: return;
    case End::cancelled:
        // The token gets the first chance to throw; the next line still reports a cancellation
        // when the token itself is not marked as cancelled.
        cancellation.throwIfCancelled();
        throw Platform::CancelledError();
    case End::timedOut: throw ZarnNetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    case End::refused: throw ZarnNetworkError(Platform::RedirectRules::kRefusedRedirectError, outcome.reason);
    case End::tooManyRedirects: throw ZarnNetworkError(QNetworkReply::TooManyRedirectsError, outcome.reason);
    // Both leave the switch for the general error below, which also catches an end value that has
    // no case here.
    case End::locallyAnswered:
    case End::managerGone: break;
    }
    throw ZarnNetworkError(QNetworkReply::OperationNotImplementedError, QStringLiteral("The request could not be sent."));
}

}  // namespace ZarnPublicAPI

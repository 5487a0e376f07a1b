/*
 * Classifies captured failures by rethrowing them and matching their type, and runs one session
 * operation at a time: check, claim the flag, await the body, release the flag, then let
 * isCancellation decide between closing the session and passing the failure on.
 */
#include "ContactSessionSupport.h"

#include "Logto/LogtoAPIError.h"

#include "ZarnKit/API/HTTPError.h"

namespace ZarnKit {

bool isOutcomeUnknown(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LogtoAPIError& apiError) {
        switch (apiError.kind()) {
        case LogtoAPIError::Kind::decodingError:
        case LogtoAPIError::Kind::networkError:
        case LogtoAPIError::Kind::invalidResponse: return true;
        // Status 503 gives true, 404 false.
        case LogtoAPIError::Kind::serverError: return apiError.status() >= 500;
        default: return false;
        }
    } catch (const HTTPError& httpError) {
        return httpError.kind() == HTTPError::Kind::transport;
    } catch (...) {
        return false;
    }
}

bool isCancellation(const std::exception_ptr& error, const Platform::CancellationToken& token)
{
    // Tested first, so under a cancelled token even a network error counts as cancellation.
    if (token.isCancelled()) return true;
    try {
        std::rethrow_exception(error);
    } catch (const Platform::CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<> runContactSessionOperation(bool& operationInProgress, Platform::CancellationToken token,
                                         ContactSessionOperation hooks, std::function<QCoro::Task<>()> body)
{
    try {
        hooks.activeCheck();
    } catch (const Platform::CancelledError&) {
        hooks.close();
        throw;
    }
    // The hook must throw; if it returned, a second body would run alongside the first.
    if (operationInProgress) hooks.refuseOverlap();
    operationInProgress = true;

    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    // Released on success and failure alike, before close runs. A body that finishes despite a
    // cancelled token still succeeds.
    operationInProgress = false;
    if (!failure) co_return;
    if (isCancellation(failure, token)) {
        hooks.close();
        throw Platform::CancelledError();
    }
    std::rethrow_exception(failure);
}

}  // namespace ZarnKit

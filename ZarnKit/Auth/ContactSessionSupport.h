#pragma once

#include "Platform/Cancellation.h"

#include <QCoroTask>

#include <exception>
#include <functional>

namespace ZarnKit {

// What the two contact sessions share: the rule for failures that may or may
// not have done their work on the service, and the guard that makes their
// operations exclusive and closes the session on cancellation.

// A failure after which the service may or may not have done the work: a
// LogtoAPIError decodingError, networkError, invalidResponse or a serverError
// of status 500 or more, or a transport failure of the HTTP layer.
bool isOutcomeUnknown(const std::exception_ptr& error);

// The failure is a cancellation, or the operation's token was cancelled.
bool isCancellation(const std::exception_ptr& error, const Platform::CancellationToken& token);

struct ContactSessionOperation {
    // Throws when the session may not go on (cancelled token, closed, stale).
    std::function<void()> activeCheck;
    // Closes the session (once; later calls do nothing).
    std::function<void()> close;
    // Throws the session's own "operation in progress" error.
    std::function<void()> refuseOverlap;
};

// Runs `body` as the session's one operation: the active check first (a
// cancellation there closes the session), a second operation refused while
// `operationInProgress` is set, and after a failure caused by a cancellation
// the session closed and Platform::CancelledError thrown. The caller keeps the
// session, and so `operationInProgress`, alive until the task ends.
QCoro::Task<> runContactSessionOperation(bool& operationInProgress, Platform::CancellationToken token,
                                         ContactSessionOperation hooks, std::function<QCoro::Task<>()> body);

}  // namespace ZarnKit

#pragma once

#include "LogtoAPIError.h"

#include <QByteArray>

namespace ZarnKit {

// The operations of the sign-in experience API, for their answer rules.
enum class LogtoExperienceOperation {
    getInteraction,
    updateExperienceProfile,
    initInteraction,
    updateInteractionEvent,
    createVerificationCode,
    verifyVerificationCode,
    verifySocial,
    identifyUser,
    submitInteraction,
};

// Whether `status` is a success of the operation (exact statuses only).
bool isExperienceSuccess(LogtoExperienceOperation operation, int status);

// The error for an answer the operation does not accept: the operation's
// rules in order, first match wins, else serverError with the decoded body.
LogtoAPIError experienceError(LogtoExperienceOperation operation, int status, const QByteArray& body);

}  // namespace ZarnKit

/*
 * Sorts the answers of sign-in experience operations into successes and typed errors. Both public
 * functions switch on the operation: one compares the status with the exact values accepted, the
 * other picks a rule set for that operation. A rule set looks at the status, the error code in the
 * body, or both, and ends in serverError when nothing more exact fits. The two functions share no
 * state, and experienceError does not check for success itself, so callers have to ask
 * isExperienceSuccess first.
 */
#include "LogtoExperienceErrors.h"

#include "LogtoRESTRequest.h"

namespace ZarnKit {

using Kind = LogtoAPIError::Kind;
using LogtoREST::bodyContains;

namespace {

// The status is kept even when the body does not decode; the error then carries an empty optional.
LogtoAPIError serverError(int status, const QByteArray& body)
{
    return LogtoAPIError::serverError(status, LogtoErrorResponse::decode(body));
}

// Compares the whole decoded code, where bodyContains looks for a piece of text. A body that does
// not decode matches no code, so the caller moves on to its next rule.
bool codeIs(const QByteArray& body, const char* code)
{
    const std::optional<LogtoErrorResponse> response = LogtoErrorResponse::decode(body);
    return response && response->code == QString::fromUtf8(code);
}

// The rules of the operations that send through perform(): the code first,
// whatever the status, then 403.
LogtoAPIError performError(int status, const QByteArray& body)
{
    // The codes come before the status because a 403 can carry one: 403 with
    // "user.missing_profile" gives missingProfile, not mfaRequired.
    if (codeIs(body, "user.email_already_in_use") || codeIs(body, "user.phone_already_in_use"))
        return LogtoAPIError(Kind::identifierInUse);
    if (codeIs(body, "session.verification_failed")) return LogtoAPIError(Kind::verificationFailed);
    if (codeIs(body, "session.verification_session_not_found"))
        return LogtoAPIError(Kind::verificationSessionNotFound);
    if (codeIs(body, "session.identifier_not_found")) return LogtoAPIError(Kind::userNotIdentified);
    if (codeIs(body, "user.missing_profile")) return LogtoAPIError(Kind::missingProfile);
    if (status == 403) return LogtoAPIError(Kind::mfaRequired);
    return serverError(status, body);
}

// Here the status decides first and the body only refines it, so one code can end differently:
// "session.verification_failed" gives verificationFailed under 400 but invalidProfile under 422.
LogtoAPIError identifyError(int status, const QByteArray& body)
{
    switch (status) {
    case 400:
        if (bodyContains(body, "session.verification_failed")) return LogtoAPIError(Kind::verificationFailed);
        if (bodyContains(body, "guard.invalid_target")) return LogtoAPIError(Kind::invalidTarget);
        return serverError(status, body);
    case 401: return LogtoAPIError(Kind::userSuspended);
    case 403: return LogtoAPIError(Kind::interactionDisabled);
    case 404:
        if (bodyContains(body, "session.verification_session_not_found"))
            return LogtoAPIError(Kind::verificationSessionNotFound);
        if (bodyContains(body, "user.user_not_exist") || bodyContains(body, "user.identity_not_exist"))
            return LogtoAPIError(Kind::userNotFound);
        // A 404 that names neither a lost verification nor an unknown user stays a plain notFound.
        return LogtoAPIError(Kind::notFound);
    case 409: return LogtoAPIError(Kind::conflict);
    case 422:
        // The shared ending matches the email and phone codes alike, and also other codes that end
        // this way.
        if (bodyContains(body, "_already_in_use")) return LogtoAPIError(Kind::identifierInUse);
        if (bodyContains(body, "user.missing_profile")) return LogtoAPIError(Kind::missingProfile);
        return LogtoAPIError(Kind::invalidProfile);
    default: return serverError(status, body);
    }
}

// Differs from identifyError on purpose of the operation: a 404 means userNotIdentified whatever
// the body says, and a 422 with "user.missing_profile" becomes invalidProfile.
LogtoAPIError submitError(int status, const QByteArray& body)
{
    switch (status) {
    case 403: return LogtoAPIError(Kind::mfaRequired);
    case 404: return LogtoAPIError(Kind::userNotIdentified);
    case 422:
        if (codeIs(body, "user.email_already_in_use") || codeIs(body, "user.phone_already_in_use"))
            return LogtoAPIError(Kind::identifierInUse);
        return LogtoAPIError(Kind::invalidProfile);
    default: return serverError(status, body);
    }
}

}  // namespace

bool isExperienceSuccess(LogtoExperienceOperation operation, int status)
{
    switch (operation) {
    case LogtoExperienceOperation::getInteraction:
    case LogtoExperienceOperation::createVerificationCode:
    case LogtoExperienceOperation::verifyVerificationCode:
    case LogtoExperienceOperation::verifySocial:
    case LogtoExperienceOperation::submitInteraction: return status == 200;
    case LogtoExperienceOperation::updateExperienceProfile:
    case LogtoExperienceOperation::initInteraction:
    case LogtoExperienceOperation::updateInteractionEvent: return status == 204;
    case LogtoExperienceOperation::identifyUser: return status == 201 || status == 204;
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler that
    // checks enum switches can report a newly added operation.
    return false;
}

LogtoAPIError experienceError(LogtoExperienceOperation operation, int status, const QByteArray& body)
{
    switch (operation) {
    case LogtoExperienceOperation::getInteraction:
    case LogtoExperienceOperation::updateExperienceProfile: return performError(status, body);
    case LogtoExperienceOperation::updateInteractionEvent:
        // A 403 means forbidden for this operation, while performError and submitError read it as
        // mfaRequired.
        if (status == 403) return LogtoAPIError(Kind::forbidden);
        return serverError(status, body);
    case LogtoExperienceOperation::identifyUser: return identifyError(status, body);
    case LogtoExperienceOperation::submitInteraction: return submitError(status, body);
    // These four have no rules of their own, so they leave the switch and share the serverError
    // below.
    case LogtoExperienceOperation::initInteraction:
    case LogtoExperienceOperation::createVerificationCode:
    case LogtoExperienceOperation::verifyVerificationCode:
    case LogtoExperienceOperation::verifySocial: break;
    }
    return serverError(status, body);
}

}  // namespace ZarnKit

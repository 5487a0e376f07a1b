/*
 * Builds the identity service's errors and renders them in two ways: errorDescription() gives a
 * readable message, describe() the case name with its payload. Three makers fill in the payloads,
 * a status with an optional body or an underlying error; other cases consist of their kind alone.
 * A new kind needs a name in caseName() and a text in errorDescription(), and one with a payload
 * also its own branch in describe().
 */
#include "LogtoAPIError.h"

namespace ZarnKit {

LogtoAPIError::LogtoAPIError(Kind kind) : kind_(kind) {}

// Only this maker sets status_ and response_, so for other kinds they stay 0 and empty.
LogtoAPIError LogtoAPIError::serverError(int status, std::optional<LogtoErrorResponse> response)
{
    LogtoAPIError error(Kind::serverError);
    error.status_ = status;
    error.response_ = std::move(response);
    return error;
}

LogtoAPIError LogtoAPIError::decodingError(std::shared_ptr<const Platform::Error> underlying)
{
    LogtoAPIError error(Kind::decodingError);
    error.underlying_ = std::move(underlying);
    return error;
}

LogtoAPIError LogtoAPIError::networkError(std::shared_ptr<const Platform::Error> underlying)
{
    LogtoAPIError error(Kind::networkError);
    error.underlying_ = std::move(underlying);
    return error;
}

// describe() builds on these names. The switch has no default, so the empty text is returned only
// for a value outside the enumerators.
QString LogtoAPIError::caseName(Kind kind)
{
    switch (kind) {
    case Kind::invalidResponse: return QStringLiteral("invalidResponse");
    case Kind::serverError: return QStringLiteral("serverError");
    case Kind::decodingError: return QStringLiteral("decodingError");
    case Kind::networkError: return QStringLiteral("networkError");
    case Kind::forbidden: return QStringLiteral("forbidden");
    case Kind::notFound: return QStringLiteral("notFound");
    case Kind::notImplemented: return QStringLiteral("notImplemented");
    case Kind::mfaRequired: return QStringLiteral("mfaRequired");
    case Kind::userNotIdentified: return QStringLiteral("userNotIdentified");
    case Kind::invalidProfile: return QStringLiteral("invalidProfile");
    case Kind::unauthorized: return QStringLiteral("unauthorized");
    case Kind::conflict: return QStringLiteral("conflict");
    case Kind::verificationFailed: return QStringLiteral("verificationFailed");
    case Kind::invalidTarget: return QStringLiteral("invalidTarget");
    case Kind::userSuspended: return QStringLiteral("userSuspended");
    case Kind::interactionDisabled: return QStringLiteral("interactionDisabled");
    case Kind::verificationSessionNotFound: return QStringLiteral("verificationSessionNotFound");
    case Kind::userNotFound: return QStringLiteral("userNotFound");
    case Kind::identifierInUse: return QStringLiteral("identifierInUse");
    case Kind::missingProfile: return QStringLiteral("missingProfile");
    }
    return {};
}

QString LogtoAPIError::errorDescription() const
{
    switch (kind_) {
    case Kind::serverError:
        // A message in the body wins, even an empty one. Without a body or a message, status 502
        // gives "Server error (502)".
        if (response_ && response_->message) return *response_->message;
        return QStringLiteral("Server error (%1)").arg(status_);
    case Kind::decodingError:
        // The underlying pointer may be null; the text is then just the prefix.
        return QStringLiteral("Failed to decode response: ") + (underlying_ ? underlying_->localizedDescription() : QString());
    case Kind::networkError:
        return QStringLiteral("Network error: ") + (underlying_ ? underlying_->localizedDescription() : QString());
    case Kind::invalidResponse: return QStringLiteral("Invalid response from server");
    case Kind::forbidden: return QStringLiteral("Access forbidden");
    case Kind::notFound: return QStringLiteral("Resource not found");
    case Kind::notImplemented: return QStringLiteral("Feature not implemented");
    case Kind::mfaRequired: return QStringLiteral("Multi-factor authentication required");
    case Kind::userNotIdentified: return QStringLiteral("User not identified");
    case Kind::invalidProfile: return QStringLiteral("Invalid user profile");
    case Kind::unauthorized: return QStringLiteral("Unauthorized access");
    case Kind::conflict: return QStringLiteral("Resource conflict");
    case Kind::verificationFailed: return QStringLiteral("Verification failed");
    case Kind::invalidTarget: return QStringLiteral("Invalid target");
    case Kind::userSuspended: return QStringLiteral("User account suspended");
    case Kind::interactionDisabled: return QStringLiteral("Interaction disabled");
    case Kind::verificationSessionNotFound: return QStringLiteral("Verification session not found");
    case Kind::userNotFound: return QStringLiteral("User not found");
    case Kind::identifierInUse: return QStringLiteral("Identifier already in use");
    case Kind::missingProfile: return QStringLiteral("Missing user profile");
    }
    return {};
}

// Writes the payload in parentheses after the case name: a status of 404 without a decoded body
// gives "serverError(404, nil)".
QString LogtoAPIError::describe() const
{
    switch (kind_) {
    case Kind::serverError:
        // Each arg() fills the lowest-numbered marker left, so the status must come first. The
        // response text goes in last, so a "%1" inside it is not taken for a marker.
        return QStringLiteral("serverError(%1, %2)")
            .arg(status_)
            .arg(response_ ? QStringLiteral("Optional(%1)").arg(response_->describe()) : QStringLiteral("nil"));
    case Kind::decodingError:
    case Kind::networkError:
        // The two-argument arg() replaces both markers in one pass, so percent signs in the
        // underlying text stay as they are.
        return QStringLiteral("%1(%2)").arg(caseName(kind_), underlying_ ? underlying_->describe() : QString());
    // Covers the kinds without payload. The default also silences warnings about unhandled
    // enumerators, so a new kind with a payload would print only its name until it gets a branch.
    default:
        return caseName(kind_);
    }
}

}  // namespace ZarnKit

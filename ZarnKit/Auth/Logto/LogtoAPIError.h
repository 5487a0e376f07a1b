#pragma once

#include "LogtoErrorResponse.h"

#include "Platform/Error.h"

#include <QString>

#include <memory>
#include <optional>

namespace ZarnKit {

// Every failure of the identity service's REST clients (experience, account,
// verification): an unaccepted answer with its decoded error body, a wrapped
// transport or decoding failure, or one of the conditions the service reports
// recognisably. There is no equality: callers match on kind().
class LogtoAPIError : public Platform::Error {
public:
    enum class Kind {
        invalidResponse,  // the clients never produce it: every answer is an HTTP one over Qt
        serverError,    // status(), response()
        decodingError,  // underlying()
        networkError,   // underlying()
        forbidden,
        notFound,
        notImplemented,
        mfaRequired,
        userNotIdentified,
        invalidProfile,
        unauthorized,
        conflict,
        verificationFailed,
        invalidTarget,
        userSuspended,
        interactionDisabled,
        verificationSessionNotFound,
        userNotFound,
        identifierInUse,
        missingProfile,
    };

    // A case without a payload; serverError, decodingError and networkError
    // have their own makers.
    explicit LogtoAPIError(Kind kind);

    static LogtoAPIError serverError(int status, std::optional<LogtoErrorResponse> response);
    static LogtoAPIError decodingError(std::shared_ptr<const Platform::Error> underlying);
    static LogtoAPIError networkError(std::shared_ptr<const Platform::Error> underlying);

    Kind kind() const { return kind_; }
    // serverError's status (0 otherwise).
    int status() const { return status_; }
    // serverError's decoded error body, none when the answer was not one.
    const std::optional<LogtoErrorResponse>& response() const { return response_; }
    // The error that decodingError and networkError carry.
    const std::shared_ptr<const Platform::Error>& underlying() const { return underlying_; }

    // Never empty for a case without payload: its fixed English text. A
    // serverError gives its body's message verbatim when there is one, else
    // "Server error (<status>)"; decodingError and networkError prefix the
    // underlying error's localized description.
    QString errorDescription() const;

    static QString caseName(Kind kind);

    // The case with its payload, as log lines write it.
    QString describe() const override;
    QString localizedDescription() const override { return errorDescription(); }

private:
    Kind kind_;
    int status_ = 0;
    std::optional<LogtoErrorResponse> response_;
    std::shared_ptr<const Platform::Error> underlying_;
};

}  // namespace ZarnKit

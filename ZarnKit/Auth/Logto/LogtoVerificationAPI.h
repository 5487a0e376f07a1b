#pragma once

#include "LogtoAPIError.h"
#include "LogtoIdentifier.h"
#include "LogtoRESTRequest.h"
#include "LogtoVerificationRecords.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace ZarnKit {

// The client of the identity service's verification API for the signed-in
// user: a one-time code sent to an identifier creates a verification record,
// and verifying the code makes the record the proof the account API asks for.
// Keeps no state; failures are LogtoAPIError, except the access-token
// provider's, which pass unchanged.
class LogtoVerificationAPI final {
public:
    LogtoVerificationAPI(QUrl baseURL, HTTPSession session, LogtoAccessTokenProvider accessTokenProvider);

    const QUrl& baseURL() const { return requests_.baseURL(); }

    QCoro::Task<HTTPRequest> makeRequest(QString path, QByteArray method) const;
    QCoro::Task<LogtoVerificationRecordResponse> createVerificationCodeRecord(
        LogtoIdentifier identifier, Platform::CancellationToken token = {}) const;
    QCoro::Task<> verifyVerificationCodeRecord(LogtoIdentifier identifier, QString verificationId, QString code,
                                               Platform::CancellationToken token = {}) const;

    // serverError with the decoded body for every unaccepted status, logged first.
    static LogtoAPIError handleErrorResponse(const QByteArray& body, int statusCode, const QString& path);

private:
    LogtoBearerRequests requests_;
};

}  // namespace ZarnKit

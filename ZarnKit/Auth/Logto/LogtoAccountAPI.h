#pragma once

#include "LogtoAPIError.h"
#include "LogtoAccountRecords.h"
#include "LogtoRESTRequest.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace ZarnKit {

// The client of the identity service's account API ("api/my-account") for the
// signed-in user: the profile, and the primary e-mail address and telephone
// number under a verification record that proves the user's identity
// ("logto-verification-id"). Keeps no state between calls; failures are
// LogtoAPIError, except the access-token provider's, which pass unchanged.
class LogtoAccountAPI final {
public:
    LogtoAccountAPI(QUrl baseURL, HTTPSession session, LogtoAccessTokenProvider accessTokenProvider);

    const QUrl& baseURL() const { return requests_.baseURL(); }

    QCoro::Task<LogtoUserProfileResponse> getProfile(Platform::CancellationToken token = {}) const;
    // The profile after the change.
    QCoro::Task<LogtoUserProfileResponse> updateProfile(LogtoUpdateProfileRequest request,
                                                        Platform::CancellationToken token = {}) const;
    QCoro::Task<> updatePrimaryEmail(QString email, QString newIdentifierVerificationRecordId, QString verificationId,
                                     Platform::CancellationToken token = {}) const;
    QCoro::Task<> deletePrimaryEmail(QString verificationId, Platform::CancellationToken token = {}) const;
    QCoro::Task<> updatePrimaryPhone(QString phone, QString newIdentifierVerificationRecordId, QString verificationId,
                                     Platform::CancellationToken token = {}) const;
    QCoro::Task<> deletePrimaryPhone(QString verificationId, Platform::CancellationToken token = {}) const;

    // The error of an unaccepted answer, logged first with the request's path.
    static LogtoAPIError mapError(const QByteArray& body, int statusCode, const QString& path);

private:
    QCoro::Task<LogtoUserProfileResponse> profileExchange(HTTPRequest request, QString logName,
                                                          Platform::CancellationToken token) const;
    QCoro::Task<> contactChange(QString path, QByteArray method, QString verificationId,
                                std::optional<QJsonObject> body, Platform::CancellationToken token) const;
    // Sends a finished request; 200 and 204 are successes, the body ignored.
    QCoro::Task<> performNoContent(HTTPRequest request, Platform::CancellationToken token) const;

    LogtoBearerRequests requests_;
};

}  // namespace ZarnKit

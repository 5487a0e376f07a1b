#pragma once

#include "ExistingAccountContactExperience.h"
#include "LogtoExperienceRecords.h"
#include "NewWeChatRegistrationExperience.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnKit {

// The client of the identity service's sign-in experience API
// ("api/experience"). It sends no access token: the service knows the
// interaction by the cookie the sign-in start left in the cookie jar of
// `session`, which must therefore be the session that loaded the sign-in
// address. Keeps no state between calls; failures are LogtoAPIError.
class LogtoExperienceAPI final : public NewWeChatRegistrationExperience {
public:
    LogtoExperienceAPI(QUrl baseURL, HTTPSession session);

    const QUrl& baseURL() const { return baseURL_; }
    const HTTPSession& session() const { return session_; }

    QCoro::Task<LogtoExperienceInteractionResponse> getInteraction(Platform::CancellationToken token = {}) override;
    QCoro::Task<> updateExperienceProfile(LogtoIdentifierType type, QString verificationId,
                                          Platform::CancellationToken token = {}) override;
    QCoro::Task<> initInteraction(LogtoInteractionEvent interactionEvent, std::optional<QString> captchaToken = {},
                                  Platform::CancellationToken token = {});
    QCoro::Task<> updateInteractionEvent(LogtoInteractionEvent interactionEvent,
                                         Platform::CancellationToken token = {}) override;
    QCoro::Task<QString> createVerificationCode(LogtoIdentifier identifier, LogtoInteractionEvent interactionEvent,
                                                Platform::CancellationToken token = {}) override;
    QCoro::Task<QString> verifyVerificationCode(LogtoVerifyVerificationCodeRequest request,
                                                Platform::CancellationToken token = {}) override;
    QCoro::Task<QString> submitInteraction(Platform::CancellationToken token = {}) override;
    QCoro::Task<> identifyUser(std::optional<QString> verificationId, std::optional<bool> linkSocialIdentity,
                               Platform::CancellationToken token = {}) override;
    // The connector id goes into the path as one percent-encoded segment; an
    // empty one, "." or ".." fails with LogtoError<SignIn>(missingConnectorId)
    // before anything is sent, so that no id changes which endpoint is called.
    QCoro::Task<QString> verifySocial(QString connectorId, QMap<QString, QString> connectorData,
                                      std::optional<QString> verificationId = {},
                                      Platform::CancellationToken token = {});

private:
    QUrl baseURL_;
    HTTPSession session_;
};

}  // namespace ZarnKit

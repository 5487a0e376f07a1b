#pragma once

#include "LogtoExperienceRecords.h"
#include "LogtoIdentifier.h"
#include "LogtoInteractionEvent.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ZarnKit {

// The calls of the sign-in experience API that completing the registration
// of a WeChat account without a verified contact makes. LogtoExperienceAPI
// implements it; failures as in ExistingAccountContactExperience.
class NewWeChatRegistrationExperience {
public:
    virtual ~NewWeChatRegistrationExperience() = default;

    virtual QCoro::Task<LogtoExperienceInteractionResponse> getInteraction(Platform::CancellationToken token = {}) = 0;
    virtual QCoro::Task<> updateInteractionEvent(LogtoInteractionEvent interactionEvent,
                                                 Platform::CancellationToken token = {}) = 0;
    virtual QCoro::Task<QString> createVerificationCode(LogtoIdentifier identifier,
                                                        LogtoInteractionEvent interactionEvent,
                                                        Platform::CancellationToken token = {}) = 0;
    virtual QCoro::Task<QString> verifyVerificationCode(LogtoVerifyVerificationCodeRequest request,
                                                        Platform::CancellationToken token = {}) = 0;
    virtual QCoro::Task<> updateExperienceProfile(LogtoIdentifierType type, QString verificationId,
                                                  Platform::CancellationToken token = {}) = 0;
    virtual QCoro::Task<> identifyUser(std::optional<QString> verificationId, std::optional<bool> linkSocialIdentity,
                                       Platform::CancellationToken token = {}) = 0;
    virtual QCoro::Task<QString> submitInteraction(Platform::CancellationToken token = {}) = 0;
};

}  // namespace ZarnKit

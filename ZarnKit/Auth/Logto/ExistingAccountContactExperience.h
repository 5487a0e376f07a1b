#pragma once

#include "LogtoExperienceRecords.h"
#include "LogtoIdentifier.h"
#include "LogtoInteractionEvent.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QString>

namespace ZarnKit {

// The calls of the sign-in experience API that adding a contact to an
// existing account inside a sign-in interaction makes. LogtoExperienceAPI
// implements it; failures are LogtoAPIError, and a cancelled token gives
// Platform::CancelledError from getInteraction() and updateExperienceProfile()
// and a networkError from the others.
class ExistingAccountContactExperience {
public:
    virtual ~ExistingAccountContactExperience() = default;

    virtual QCoro::Task<LogtoExperienceInteractionResponse> getInteraction(Platform::CancellationToken token = {}) = 0;
    // The verification id of the code sent.
    virtual QCoro::Task<QString> createVerificationCode(LogtoIdentifier identifier,
                                                        LogtoInteractionEvent interactionEvent,
                                                        Platform::CancellationToken token = {}) = 0;
    // The verification id of the verified code.
    virtual QCoro::Task<QString> verifyVerificationCode(LogtoVerifyVerificationCodeRequest request,
                                                        Platform::CancellationToken token = {}) = 0;
    virtual QCoro::Task<> updateExperienceProfile(LogtoIdentifierType type, QString verificationId,
                                                  Platform::CancellationToken token = {}) = 0;
    // The address to load next ("redirectTo").
    virtual QCoro::Task<QString> submitInteraction(Platform::CancellationToken token = {}) = 0;
};

}  // namespace ZarnKit

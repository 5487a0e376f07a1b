#pragma once

#include "ExistingAccountContactExperience.h"
#include "LogtoInteractionEvent.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ZarnKit {

// The calls of the sign-in experience API that completing the registration
// of a WeChat account without a verified contact makes: those of adding a
// contact to an existing account, and switching the interaction's event and
// identifying the user. LogtoExperienceAPI implements it; failures as in
// ExistingAccountContactExperience.
class NewWeChatRegistrationExperience : public ExistingAccountContactExperience {
public:
    virtual QCoro::Task<> updateInteractionEvent(LogtoInteractionEvent interactionEvent,
                                                 Platform::CancellationToken token = {}) = 0;
    virtual QCoro::Task<> identifyUser(std::optional<QString> verificationId, std::optional<bool> linkSocialIdentity,
                                       Platform::CancellationToken token = {}) = 0;
};

}  // namespace ZarnKit

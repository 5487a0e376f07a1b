#pragma once

#include "ZarnKit/Auth/AccountIdentifier.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace ZarnKit {
class ExistingAccountContactSession;
class NewWeChatRegistrationSession;
}  // namespace ZarnKit

namespace Zarn {

// A WeChat-only account gaining its first verified contact, whichever of the
// identity services' two sessions runs it. Main thread only; held by
// shared_ptr, the session itself stays with its owner as well.
class RequiredContactSession {
public:
    virtual ~RequiredContactSession() = default;

    // The contact is verified and the final step was started but not
    // confirmed: only that step may be retried, the contact no longer changed.
    virtual bool needsCompletionConfirmation() const = 0;
    // Sends a one-time code to the contact.
    virtual QCoro::Task<> requestVerificationCode(ZarnKit::AccountIdentifier identifier,
                                                  Platform::CancellationToken token) = 0;
    // Verifies the code and finishes the account; a normal return means it
    // is complete.
    virtual QCoro::Task<> confirmVerificationCode(QString code, Platform::CancellationToken token) = 0;
    // Closes the session; later requests fail with its `closed` case.
    virtual void cancel() = 0;
};

// The identity services' sessions behind the interface; each call goes to the
// session's own member of the same name.
std::shared_ptr<RequiredContactSession> requiredContactSession(
    std::shared_ptr<ZarnKit::NewWeChatRegistrationSession> session);
std::shared_ptr<RequiredContactSession> requiredContactSession(
    std::shared_ptr<ZarnKit::ExistingAccountContactSession> session);

}  // namespace Zarn

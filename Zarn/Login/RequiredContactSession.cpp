/*
 * Lets callers drive either of two session types through one interface. Both overloads build the
 * same template, whose adapter shares ownership of the session and forwards every call to it, so
 * the two kinds differ only in the type the template is given.
 */
#include "RequiredContactSession.h"

#include "ZarnKit/Auth/ExistingAccountContactSession.h"
#include "ZarnKit/Auth/NewWeChatRegistrationSession.h"

namespace Zarn {

namespace {

// Both sessions answer every requirement with a member of the same name.
template <typename Session>
class AdoptedSession final : public RequiredContactSession {
public:
    explicit AdoptedSession(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    bool needsCompletionConfirmation() const override { return session_->needsCompletionConfirmation(); }
    // Not a coroutine itself: it hands back the session's own task, so whatever that task throws
    // reaches the awaiting caller unchanged.
    QCoro::Task<> requestVerificationCode(ZarnKit::AccountIdentifier identifier,
                                          Platform::CancellationToken token) override
    {
        return session_->requestVerificationCode(std::move(identifier), std::move(token));
    }
    QCoro::Task<> confirmVerificationCode(QString code, Platform::CancellationToken token) override
    {
        return session_->confirmVerificationCode(std::move(code), std::move(token));
    }
    void cancel() override { session_->cancel(); }

private:
    std::shared_ptr<Session> session_;
};

}  // namespace

std::shared_ptr<RequiredContactSession> requiredContactSession(
    std::shared_ptr<ZarnKit::NewWeChatRegistrationSession> session)
{
    // No session gives a null result the caller can test, instead of an adapter that would
    // dereference null on its first call.
    if (!session) return {};
    return std::make_shared<AdoptedSession<ZarnKit::NewWeChatRegistrationSession>>(std::move(session));
}

std::shared_ptr<RequiredContactSession> requiredContactSession(
    std::shared_ptr<ZarnKit::ExistingAccountContactSession> session)
{
    if (!session) return {};
    return std::make_shared<AdoptedSession<ZarnKit::ExistingAccountContactSession>>(std::move(session));
}

}  // namespace Zarn

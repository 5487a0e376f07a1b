#include "IdentityFailureMessages.h"

#include "Zarn/Common/ServerText.h"

#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/Auth/AuthError.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"
#include "ZarnKit/Auth/Logto/LogtoError.h"

#include "Platform/Error.h"

#include <QCoreApplication>

#include <optional>

namespace Zarn {

namespace {

const char* const kIdentityFailureContext = "Zarn::IdentityFailureMessages";

QString text(const char* source) { return QCoreApplication::translate(kIdentityFailureContext, source); }

QString unreachable()
{
    //: The identity service did not answer (not running, no network)
    return text("Could not reach the sign-in service.");
}

QString signInAgain()
{
    //: The stored sign-in can no longer be used
    return text("Your sign-in has expired. Please sign in again.");
}

QString startAgain()
{
    //: A sign-in or verification step has no session to continue
    return text("This sign-in has ended. Please start again.");
}

QString message(ZarnKit::AuthError::Case kind)
{
    using Case = ZarnKit::AuthError::Case;
    switch (kind) {
    case Case::invalidEmail:
        //: The typed e-mail address is not one
        return text("Enter a valid email address.");
    case Case::invalidPhoneNumber:
        //: The typed telephone number is not one
        return text("Enter a valid phone number.");
    case Case::missingAuthSession:
    case Case::missingVerificationId: return startAgain();
    case Case::missingAccessToken: return signInAgain();
    }
    return {};
}

QString message(ZarnKit::LogtoClientErrorTypes::SignIn kind)
{
    using Case = ZarnKit::LogtoClientErrorTypes::SignIn;
    if (kind == Case::unableToReachSignInUri) return unreachable();
    //: The sign-in service's steps did not end in a sign-in
    return text("Sign-in did not complete. Please try again.");
}

// A request of the step that ran into its time-out (idle, or past its
// deadline): the time-out error, as is.
std::optional<QString> timeOutText(const std::exception_ptr& failure)
{
    using namespace ZarnKit::LogtoClientErrorTypes;
    std::shared_ptr<const Platform::Error> inner;
    try {
        std::rethrow_exception(failure);
    } catch (const ZarnKit::HTTPError& error) {
        if (error.isTimeout()) return error.localizedDescription();
        return std::nullopt;
    } catch (const ZarnKit::LogtoError<OidcConfig>& error) {
        inner = error.innerError();
    } catch (const ZarnKit::LogtoError<JwkSet>& error) {
        inner = error.innerError();
    } catch (...) {
        return std::nullopt;
    }
    const auto* transport = dynamic_cast<const ZarnKit::HTTPError*>(inner.get());
    if (transport && transport->isTimeout()) return transport->localizedDescription();
    return std::nullopt;
}

}  // namespace

QString userFacingMessage(const std::exception_ptr& failure)
{
    using namespace ZarnKit::LogtoClientErrorTypes;
    if (std::optional<QString> timedOut = timeOutText(failure)) return *timedOut;
    try {
        std::rethrow_exception(failure);
    } catch (const ZarnKit::AuthError& error) {
        return message(error.kind());
    } catch (const ZarnKit::LogtoError<OidcConfig>&) {
        return unreachable();
    } catch (const ZarnKit::LogtoError<JwkSet>&) {
        return unreachable();
    } catch (const ZarnKit::LogtoError<SignIn>& error) {
        return message(error.type());
    } catch (const ZarnKit::LogtoError<AccessToken>&) {
        return signInAgain();
    } catch (const ZarnKit::LogtoClientErrors::IdToken&) {
        return signInAgain();
    } catch (const ZarnKit::LogtoError<UserInfo>&) {
        //: The signed-in account's details could not be loaded
        return text("Could not load your account. Please try again.");
    } catch (const ZarnKit::LogtoError<SignOut>&) {
        //: Signing out could not end the sign-in at the service
        return text("Could not sign out. Please try again.");
    } catch (const ZarnKit::LogtoCredentialError&) {
        //: A newer sign-in or sign-out overtook the operation
        return text("Your sign-in changed in the meantime. Please try again.");
    } catch (const ZarnKit::HTTPError& error) {
        if (error.kind() == ZarnKit::HTTPError::Kind::transport) return unreachable();
    } catch (const ZarnKit::LogtoAPIError& error) {
        if (error.kind() == ZarnKit::LogtoAPIError::Kind::networkError) return unreachable();
    } catch (...) {
    }
    // The service's own words ("message" of its answer) among them.
    return shownServerSentence(Platform::localizedDescriptionOf(failure));
}

}  // namespace Zarn

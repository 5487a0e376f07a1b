#include "ContactErrorMessages.h"

#include "ZarnKit/Auth/ExistingAccountContactError.h"
#include "ZarnKit/Auth/NewWeChatRegistrationError.h"

#include <QCoreApplication>

namespace Zarn {

namespace {
const char* const kContactErrorContext = "Zarn::ContactErrorMessages";
}  // namespace

QString userFacingMessage(const ZarnKit::ExistingAccountContactError& error)
{
    using Case = ZarnKit::ExistingAccountContactError::Case;
    switch (error.kind()) {
    case Case::weChatUnavailable:
        //: Error when native WeChat verification is unavailable
        return QCoreApplication::translate(kContactErrorContext, "Install WeChat to verify your account.");
    case Case::accountChanged:
        //: Error when first-contact verification uses a different WeChat account
        return QCoreApplication::translate(kContactErrorContext, "Use the WeChat account linked to your current Zarn account.");
    case Case::verificationRequired:
    case Case::closed:
        //: Error when first-contact WeChat verification expired
        return QCoreApplication::translate(kContactErrorContext, "Please verify your identity again.");
    case Case::verificationCodeRequired:
        //: Error when contact verification needs a new code
        return QCoreApplication::translate(kContactErrorContext, "Request a verification code first.");
    case Case::operationInProgress:
        //: Error when a verification request is already in progress
        return QCoreApplication::translate(kContactErrorContext, "Please wait for the current request to finish.");
    case Case::completionPending:
        //: Retry to confirm the contact update after an interrupted response
        return QCoreApplication::translate(kContactErrorContext, "Try again to finish updating your account.");
    }
    return error.localizedDescription();
}

QString userFacingMessage(const ZarnKit::NewWeChatRegistrationError& error)
{
    using Case = ZarnKit::NewWeChatRegistrationError::Case;
    switch (error.kind()) {
    case Case::weChatUnavailable:
        //: WeChat registration requires the native WeChat app
        return QCoreApplication::translate(kContactErrorContext, "Install WeChat to continue.");
    case Case::closed:
        //: A canceled or completed WeChat registration cannot be reused
        return QCoreApplication::translate(kContactErrorContext, "This registration session has ended. Please start again.");
    case Case::operationInProgress:
        return QCoreApplication::translate(kContactErrorContext, "Please wait for the current request to finish.");
    case Case::verificationCodeRequired:
        return QCoreApplication::translate(kContactErrorContext, "Request a verification code first.");
    case Case::verificationRequired:
        //: The pending WeChat registration interaction expired
        return QCoreApplication::translate(kContactErrorContext, "Verify your WeChat account again to continue.");
    case Case::completionPending:
        //: Registration completion must be confirmed before changing its contact
        return QCoreApplication::translate(kContactErrorContext, "Finish creating your account before requesting another code.");
    }
    return error.localizedDescription();
}

}  // namespace Zarn

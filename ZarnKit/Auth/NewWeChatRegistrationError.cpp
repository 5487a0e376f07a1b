#include "NewWeChatRegistrationError.h"

#include <QCoreApplication>

namespace ZarnKit {

QString NewWeChatRegistrationError::describe() const
{
    switch (case_) {
    case Case::weChatUnavailable: return QStringLiteral("weChatUnavailable");
    case Case::closed: return QStringLiteral("closed");
    case Case::operationInProgress: return QStringLiteral("operationInProgress");
    case Case::verificationCodeRequired: return QStringLiteral("verificationCodeRequired");
    case Case::verificationRequired: return QStringLiteral("verificationRequired");
    case Case::completionPending: return QStringLiteral("completionPending");
    }
    return {};
}

QString NewWeChatRegistrationError::localizedDescription() const
{
    switch (case_) {
    case Case::weChatUnavailable:
        //: A WeChat sign-in needs the WeChat application, which is not available
        return QCoreApplication::translate("NewWeChatRegistrationError", "Install WeChat to continue.");
    case Case::closed:
        //: The account-creation step after a WeChat sign-in was closed or finished
        return QCoreApplication::translate("NewWeChatRegistrationError",
                                           "This registration session has ended. Please start again.");
    case Case::operationInProgress:
        //: A second sign-in request was made while one is still running
        return QCoreApplication::translate("NewWeChatRegistrationError", "Please wait for the current request to finish.");
    case Case::verificationCodeRequired:
        //: The user confirmed a code before asking for one to be sent
        return QCoreApplication::translate("NewWeChatRegistrationError", "Request a verification code first.");
    case Case::verificationRequired:
        //: The WeChat sign-in behind a new account is no longer valid
        return QCoreApplication::translate("NewWeChatRegistrationError", "Verify your WeChat account again to continue.");
    case Case::completionPending:
        //: A new code was asked for while the new account is being created
        return QCoreApplication::translate("NewWeChatRegistrationError",
                                           "Finish creating your account before requesting another code.");
    }
    return {};
}

}  // namespace ZarnKit

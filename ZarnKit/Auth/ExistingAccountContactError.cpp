/*
 * Turns the error's case into two fixed texts: describe() gives the bare case name,
 * localizedDescription() an English sentence. Neither switch has a default, so a compiler that
 * warns about unhandled enumerators points at a case added to the header but not here.
 */
#include "ExistingAccountContactError.h"

namespace ZarnKit {

QString ExistingAccountContactError::describe() const
{
    switch (case_) {
    case Case::weChatUnavailable: return QStringLiteral("weChatUnavailable");
    case Case::accountChanged: return QStringLiteral("accountChanged");
    case Case::verificationRequired: return QStringLiteral("verificationRequired");
    case Case::verificationCodeRequired: return QStringLiteral("verificationCodeRequired");
    case Case::closed: return QStringLiteral("closed");
    case Case::operationInProgress: return QStringLiteral("operationInProgress");
    case Case::completionPending: return QStringLiteral("completionPending");
    }
    // Reached only when case_ holds a value outside the enumerators; the empty text gives that
    // path a return value too.
    return {};
}

QString ExistingAccountContactError::localizedDescription() const
{
    switch (case_) {
    case Case::weChatUnavailable: return QStringLiteral("Install WeChat to verify your account.");
    case Case::accountChanged: return QStringLiteral("The verified WeChat account must match your signed-in account.");
    case Case::verificationRequired: return QStringLiteral("Verify your current WeChat account first.");
    case Case::verificationCodeRequired: return QStringLiteral("Request a verification code first.");
    case Case::closed: return QStringLiteral("This verification session has ended. Please start again.");
    case Case::operationInProgress: return QStringLiteral("Please wait for the current request to finish.");
    case Case::completionPending: return QStringLiteral("Finish checking your account before requesting another code.");
    }
    return {};
}

}  // namespace ZarnKit

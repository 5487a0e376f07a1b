/*
 * Turns an authentication error's case into its plain name and, through the shared generic helper,
 * into a description built from the type name and the case's number.
 */
#include "AuthError.h"

#include "Logto/LogtoError.h"

namespace ZarnKit {

QString AuthError::describe() const
{
    switch (case_) {
    case Case::missingAuthSession: return QStringLiteral("missingAuthSession");
    case Case::missingVerificationId: return QStringLiteral("missingVerificationId");
    case Case::invalidEmail: return QStringLiteral("invalidEmail");
    case Case::invalidPhoneNumber: return QStringLiteral("invalidPhoneNumber");
    case Case::missingAccessToken: return QStringLiteral("missingAccessToken");
    }
    // Reached only when case_ holds none of the values above; the result is then a null string.
    return {};
}

QString AuthError::localizedDescription() const
{
    return genericErrorDescription(QStringLiteral("AuthError"), static_cast<int>(case_));
}

}  // namespace ZarnKit

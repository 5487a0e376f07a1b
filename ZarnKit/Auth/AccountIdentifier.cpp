/*
 * Checks an identifier's text with the validator for its kind, returning quietly on success and
 * throwing the matching AuthError otherwise.
 */
#include "AccountIdentifier.h"

#include "AuthError.h"
#include "ContactValidators.h"

namespace ZarnKit {

void AccountIdentifier::validate() const
{
    switch (kind_) {
    case Kind::email:
        if (!isValidEmail(text_)) throw AuthError::invalidEmail();
        return;
    case Kind::phone:
        if (!isValidPhoneNumber(text_)) throw AuthError::invalidPhoneNumber();
        return;
    }
}

}  // namespace ZarnKit

#pragma once

#include <QString>

namespace ZarnKit {
class ExistingAccountContactError;
class NewWeChatRegistrationError;
}  // namespace ZarnKit

namespace Zarn {

// What the screens show for the contact sessions' errors, in place of the
// errors' own descriptions. Translated.
QString userFacingMessage(const ZarnKit::ExistingAccountContactError& error);
QString userFacingMessage(const ZarnKit::NewWeChatRegistrationError& error);

}  // namespace Zarn

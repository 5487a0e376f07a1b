#pragma once

#include "ContactEditorRequest.h"

#include "Zarn/Login/Country.h"

#include "ZarnKit/Auth/AccountIdentifier.h"

#include <QString>

#include <optional>

namespace Zarn {

// The new contact a contact editor would send a code to, from what was typed:
// for a telephone number the mainland national number (an entered "+86" or a
// leading 86 before the eleven digits is taken as the country code, not as
// digits) after `country`'s dialling code, refused unless it is exactly eleven
// digits; for an e-mail address the trimmed text. Absent when the result
// fails its check.
std::optional<ZarnKit::AccountIdentifier> newContactCandidate(EditIdentifierType type, const QString& input,
                                                              const Country& country);

}  // namespace Zarn

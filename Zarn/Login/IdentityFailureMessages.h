#pragma once

#include <QString>

#include <exception>

namespace Zarn {

// What the sign-in sheet, the contact editor and the account pane show for a
// failure of the identity service or its client: a sentence for each kind whose
// own description is only the generic "(Type error N.)" form or the network's
// words, the error's own text for every other: the service's as server text
// (shownServerSentence). Translated.
QString userFacingMessage(const std::exception_ptr& failure);

}  // namespace Zarn

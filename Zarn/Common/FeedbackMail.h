#pragma once

#include "Platform/LinkOpener.h"

#include <QUrl>

#include <memory>
#include <optional>

namespace Zarn {

// "mailto:" and the feedback address, without subject, body or other
// fields; absent when that is no address.
std::optional<QUrl> feedbackMailURL(const QString& address);

// Opens a new mail to the build's feedback address in the default mail
// program (through the link opener, which lets "mailto:" through here only).
// Does nothing when the address forms no link.
void openFeedbackMail(const std::shared_ptr<Platform::LinkOpener>& opener = Platform::LinkOpener::system());

}  // namespace Zarn

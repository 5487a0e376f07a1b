#pragma once

#include <QString>

#include <exception>

namespace ZarnKit {

// What a user reads of a failed wallpaper change (the menu's status row, the
// detail page's alert, the automation's last failure): a sentence. A failure
// whose own text is a transport's words ("Connection refused"), an HTTP
// status or a path of this machine gets a sentence of its kind; the
// program's own sentences stay. The log keeps the whole description.
// Translated.
QString wallpaperFailureSentence(const std::exception_ptr& failure);

}  // namespace ZarnKit

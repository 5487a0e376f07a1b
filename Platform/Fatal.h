#pragma once

#include <QString>

namespace Platform {

// Stops the program: writes the message to standard error and aborts.
[[noreturn]] void fatal(const QString& message);

}  // namespace Platform

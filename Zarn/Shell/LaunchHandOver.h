#pragma once

#include <QStringList>

#include <optional>

namespace Platform {
class SingleInstance;
}

namespace Zarn {

// What a launch does before its set-up with its arguments (addresses to
// open). The exit status when the process is done already: 2 when an
// argument is not an address the program opens (nothing is handed over),
// 0 when the running zarn took the addresses or the reopen, 1 when it did not
// answer. None: this process is the one instance and goes on.
std::optional<int> handOverToRunningInstance(Platform::SingleInstance& instance, const QStringList& arguments);

}  // namespace Zarn

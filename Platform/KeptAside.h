#pragma once

#include <QString>

namespace Platform {

// Where a file the program cannot use is kept for a later look instead of
// being deleted: "<path>.corrupt-<UTC time to the millisecond>".
QString keptAsidePath(const QString& path);

}  // namespace Platform

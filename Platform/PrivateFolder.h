#pragma once

#include <QString>

namespace Platform {

// Makes `folder` (and any missing parents, with the usual modes) a folder
// only its owner can enter: a new one is made with mode 0700, an existing one
// is given mode 0700 too (its owner's full access, none for group and
// others). Throws FileSystemError.
void makePrivateFolder(const QString& folder);

}  // namespace Platform

#pragma once

#include "Platform/Updates/UpdateVersion.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace Platform {

// Unpacks the release archive of `version` (its bytes, in memory) into the
// empty folder `destination`, without the archive's one top folder
// ("zarn-<version>-linux-x86_64/"). Refuses (UpdateInstallFailure::
// wrongVersion) a top folder of another version, and (unsafeEntry), before
// anything of it is written, an entry outside that top folder, an absolute
// path, a ".." component, a path that occurs twice, a link that points out
// of the destination, a device, FIFO or socket, and a set-user-id or
// set-group-id bit. Group and other write bits are cleared: the tree is
// writable by its owner only. `cancelled` is polled between entries. Throws
// UpdateInstallError; what was written stays in `destination` for the caller
// to remove.
void extractReleaseArchive(QByteArrayView archiveBytes, const UpdateVersion& version, const QString& destination,
                           const std::function<bool()>& cancelled);

}  // namespace Platform

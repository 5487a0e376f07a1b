#pragma once

#include <QString>

#include <functional>

namespace Platform {

// Unpacks the release archive at `archivePath` into the empty folder
// `destination`, without the archive's one top folder
// ("zarn-<version>-linux-x86_64/"). Refuses, before anything of it is
// written, an entry outside that top folder, an absolute path, a ".."
// component, a link that points out of the destination, a device, FIFO or
// socket, and a set-user-id or set-group-id bit. `cancelled` is polled
// between entries. Throws UpdateInstallError; what was written stays in
// `destination` for the caller to remove.
void extractReleaseArchive(const QString& archivePath, const QString& destination,
                           const std::function<bool()>& cancelled);

}  // namespace Platform

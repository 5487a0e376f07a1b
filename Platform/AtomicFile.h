#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace Platform {

// Replaces the file at `path` with `bytes` through QSaveFile. Every write, the
// flush and the sync are checked before the rename: on any failure (a full
// disk, a file-size limit) the old file stays as it was. With `mode` the file
// gets those permissions before any byte is written. Returns the reason of a
// failure, nothing on success.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                           std::optional<mode_t> mode = std::nullopt);

}  // namespace Platform

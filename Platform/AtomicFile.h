#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform {

// Replaces the file at `path` with `bytes` through QSaveFile. Every write, the
// flush and the sync are checked before the rename: on any failure (a full
// disk, a file-size limit) the old file stays as it was. Returns the reason of
// a failure, nothing on success.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace Platform

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace Platform {

// Replaces the file at `path` with `bytes` through QSaveFile. Every write, the
// flush and the sync are checked before the rename: on any failure (a full
// disk, a file-size limit) the old file stays as it was; unchecked, Qt 6.4's
// QSaveFile can commit a short file over the good one. With `mode` the file
// gets those permissions before any byte is written. Returns the reason of a
// failure, nothing on success.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                           std::optional<mode_t> mode = std::nullopt);

// Creates the file at `path` with `bytes` unless a file is there already,
// which is never replaced (nothing on success and when one is there). The
// file appears whole or not at all, but unsynced: for files whose loss in a
// crash is harmless because they are made again. Returns the reason of a
// failure (also where the file system has no hard links).
std::optional<QString> createFileExclusively(const QString& path, const QByteArray& bytes);

}  // namespace Platform

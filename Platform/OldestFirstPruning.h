#pragma once

#include <QDateTime>
#include <QStringList>

#include <vector>

namespace Platform {

// A file a size-bounded folder may give up.
struct PrunableFile {
    QString path;
    qint64 size = 0;
    QDateTime modified;
};

struct Pruned {
    QStringList removed;  // the paths, oldest first
    qint64 remaining = 0;  // bytes still held after the removals
};

// Removes `candidates`, the least recently modified first (equal times by
// path), while `total` bytes exceed `target`. A file that cannot be removed
// is passed over and still counts. Touches nothing else in the folder: what a
// caller keeps is left out of `candidates` but counted in `total`.
Pruned removeOldestFirst(std::vector<PrunableFile> candidates, qint64 total, qint64 target);

}  // namespace Platform

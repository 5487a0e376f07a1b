/*
 * Sorts its own copy of the candidates, then deletes from the front, keeping a running total.
 */
#include "OldestFirstPruning.h"

#include <QFile>

#include <algorithm>

namespace Platform {

Pruned removeOldestFirst(std::vector<PrunableFile> candidates, qint64 total, qint64 target)
{
    std::sort(candidates.begin(), candidates.end(), [](const PrunableFile& a, const PrunableFile& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    Pruned pruned{{}, total};
    for (const PrunableFile& file : candidates) {
        // Tested before each deletion: 100 bytes in files of 30 with target 60 go to 70, then 40,
        // and stop.
        if (pruned.remaining <= target) break;
        if (!QFile::remove(file.path)) continue;
        pruned.remaining -= file.size;
        pruned.removed << file.path;
    }
    return pruned;
}

}  // namespace Platform

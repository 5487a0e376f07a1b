#pragma once

#include <QString>

namespace Platform {

// Swaps two folders of one file system in one rename (renameat2 with
// RENAME_EXCHANGE): each path names the other's content afterwards, and
// neither path is ever missing. Answers the error's text; empty on success.
QString exchangeFolders(const QString& first, const QString& second);

enum class DiskFlush {
    folderEntries,    // the folder's own entries (fsync)
    wholeFileSystem,  // everything of the file system it is on (syncfs)
};
// Writes `folder`'s entries, or its whole file system, to the disk. Blocks.
void flushToDisk(const QString& folder, DiskFlush what);

// The installation that `program` (its <root>/bin/zarn, links resolved)
// belongs to: <root>.
QString installationRootOfProgram(const QString& program);

// Where a switch of the installation at `root` keeps the previous version:
// "<root>.previous".
QString previousVersionFolderOf(const QString& root);

// Removes the folder and everything in it, also folders without write
// permission; never follows a link. Answers whether nothing is left.
bool removeFolderTree(const QString& folder);

}  // namespace Platform

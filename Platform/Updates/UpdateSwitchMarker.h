#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <sys/types.h>

namespace Platform {

// Which folder a tree is, whatever path it is under now: renames keep it.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FolderIdentity&) const = default;
    // Of the folder at `path` (not followed when a link); none when there is none.
    static std::optional<FolderIdentity> of(const QString& path);
};

// A switch of the installation at `root` that its new version has not yet
// confirmed: written to the disk before the switch, removed once the new
// version has reported that it started or the previous version is back. A
// start that finds one that nobody holds finishes the way back.
struct UpdateSwitchMarker {
    QString version;         // of the update, as compared
    QString displayVersion;  // of the update, as shown
    FolderIdentity updateTree;
    FolderIdentity previousTree;
    QString stagingFolder;  // where the update was staged (the previous version is there for a moment)

    // "<parent>/.<name>.switching".
    static QString pathFor(const QString& root);
    // The marker of `root`, if one is there and reads whole.
    static std::optional<UpdateSwitchMarker> read(const QString& root);
    static void remove(const QString& root);
};

// The marker file open and locked (flock) by this process; the lock lasts
// while any descriptor of it is open, in this process or one it handed it
// to, and goes with them also when they are killed.
class HeldSwitchMarker {
public:
    // Writes `marker` for `root`, locked from the moment it appears, and
    // flushes it to the disk. Throws UpdateInstallError when it cannot
    // (noSpace on a full disk, switchFailed otherwise).
    static std::unique_ptr<HeldSwitchMarker> write(const QString& root, const UpdateSwitchMarker& marker);
    // The marker of `root` when nobody holds it (its switch was abandoned);
    // null when there is none, or a switch or its finisher is under way.
    static std::unique_ptr<HeldSwitchMarker> claimAbandoned(const QString& root);
    ~HeldSwitchMarker();
    HeldSwitchMarker(const HeldSwitchMarker&) = delete;
    HeldSwitchMarker& operator=(const HeldSwitchMarker&) = delete;

    const UpdateSwitchMarker& marker() const { return marker_; }
    // To hand to the process that takes the lock over.
    int descriptor() const { return fd_; }
    // The switch is confirmed or undone.
    void remove();

private:
    HeldSwitchMarker(QString root, UpdateSwitchMarker marker, int fd);

    QString root_;
    UpdateSwitchMarker marker_;
    int fd_;
};

}  // namespace Platform

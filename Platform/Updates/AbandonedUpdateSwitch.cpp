/*
 * Settles a version switch whose marker was left behind, either forward or back. Both ways claim
 * the marker first, then compare the folders on disk with the identities the marker recorded, so
 * the decision rests on which tree stands where and not on names. The marker goes only after the
 * folder changes it covers, so a start cut short before that finds it again. Going back ends by
 * replacing this process with the previous program.
 */
#include "AbandonedUpdateSwitch.h"

#include "Platform/Updates/FailedUpdateRecord.h"
#include "Platform/Updates/InstallationFolders.h"
#include "Platform/Updates/UpdateFinisher.h"
#include "Platform/Updates/UpdateInstallation.h"
#include "Platform/Updates/UpdateSwitchMarker.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <unistd.h>

namespace Platform {

namespace {

QString runningProgram()
{
    // readlink writes no terminating zero, so the length it returns bounds the bytes. A failure
    // gives an empty string, on which the caller does nothing.
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? QFile::decodeName(QByteArray(path, length)) : QString();
}

void recordInterruptedUpdate(const QString& root, const UpdateSwitchMarker& marker)
{
    // A record already there stays, so its cause is not replaced by "interrupted".
    if (FailedUpdateRecord::exists(root)) return;
    FailedUpdateRecord{.version = marker.version,
                       .displayVersion = marker.displayVersion,
                       .cause = FailedUpdateRecord::Cause::interrupted,
                       .detail = QStringLiteral("Nothing confirmed or undid the switch to the new version (its finisher "
                                                "ended before the new version reported); the next start went back")}
        .write(root);
}

}  // namespace

void confirmAbandonedUpdateSwitch(const QString& root)
{
    std::unique_ptr<HeldSwitchMarker> held = HeldSwitchMarker::claimAbandoned(root);
    if (!held || FolderIdentity::of(root) != held->marker().updateTree) return;
    // Still in its staging folder, it goes with the leftovers anyway.
    const QString previousFolder = previousVersionFolderOf(root);
    if (FolderIdentity::of(previousFolder) == held->marker().previousTree) setAsideForRemoval(root, previousFolder);
    held->remove();
}

void finishAbandonedUpdateSwitch(char** argv)
{
    if (qEnvironmentVariableIsSet(kUpdateStartedFdVariable)) return;
    const QString program = runningProgram();
    if (program.isEmpty()) return;
    const QString root = installationRootOfProgram(program);
    if (!QFileInfo::exists(UpdateSwitchMarker::pathFor(root))) return;
    std::unique_ptr<HeldSwitchMarker> held = HeldSwitchMarker::claimAbandoned(root);
    if (!held) return;
    const UpdateSwitchMarker marker = held->marker();
    // Read only once the marker is held: a finisher still at work holds it and could exchange the
    // folders between the two looks.
    const auto installed = FolderIdentity::of(root);
    const QString previousFolder = previousVersionFolderOf(root);

    if (installed == marker.previousTree) {
        // The update's tree under the previous version's name shows that the exchange was made and
        // then undone. Without it no failure is recorded and only the marker goes.
        if (FolderIdentity::of(previousFolder) == marker.updateTree) {
            recordInterruptedUpdate(root, marker);
            setAsideForRemoval(root, previousFolder);
        }
        held->remove();
        return;
    }
    if (installed != marker.updateTree) {
        held->remove();  // replaced by other means meanwhile
        return;
    }
    // The previous tree may be under its ".previous" name or still in the staging folder; its
    // identity tells which.
    for (const QString& candidate : {previousFolder, marker.stagingFolder}) {
        if (candidate.isEmpty() || FolderIdentity::of(candidate) != marker.previousTree) continue;
        // Failing, the update stays, and the marker for the next start.
        if (!exchangeFolders(candidate, root).isEmpty() || FolderIdentity::of(root) != marker.previousTree) return;
        recordInterruptedUpdate(root, marker);
        // The update's tree goes when the updater starts, not on this start's path.
        if (candidate == previousFolder) setAsideForRemoval(root, candidate);
        held->remove();
        // Released by hand, because a successful execv never returns and no destructor would run.
        held.reset();
        const QByteArray previousProgram = QFile::encodeName(root + QStringLiteral("/bin/zarn"));
        ::execv(previousProgram.constData(), argv);
        return;
    }
    held->remove();  // nothing to go back to
}

}  // namespace Platform

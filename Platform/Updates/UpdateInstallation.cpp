/*
 * Replaces an installed program folder with a newer version and can go back if that fails.
 * containing() decides whether the folder may be replaced at all; only then does stage() unpack an
 * archive into a hidden sibling folder and hand back a StagedUpdate. From there the caller either
 * drops the tree with discard() or exchanges it with the installation through switchAndRelaunch(),
 * which leaves the rest to the finisher. The steps share state on disk: the staging folder's name
 * pattern, the previous version's folder and the switch marker, whose presence stops both the
 * clean-up and a second switch.
 */
#include "UpdateInstallation.h"

#include "Platform/Log/LogRegistry.h"
#include "Platform/Updates/InstallationFolders.h"
#include "Platform/Updates/InstallationManifest.h"
#include "Platform/Updates/UpdateArchiveExtraction.h"
#include "Platform/Updates/UpdateFinisher.h"
#include "Platform/Updates/UpdateSwitchMarker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

const QString kInstallationLogFile = QStringLiteral("UpdateInstallation");
using Reason = UpdateInstallRefusal::Reason;
using Kind = UpdateInstallError::Kind;

// access() asks the system about the real user's rights, so ownership, groups and read-only mounts
// count, not just the mode bits.
bool writable(const QString& folder) { return ::access(QFile::encodeName(folder).constData(), W_OK) == 0; }

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A staged tree is an installation of `version`: the program, executable,
// and the manifest naming that version.
void checkStagedTree(const QString& folder, const UpdateVersion& version)
{
    // isFile() follows links, so a bin/zarn that links to a program elsewhere would pass it;
    // isSymLink() is what refuses that.
    const QFileInfo program(folder + QStringLiteral("/bin/zarn"));
    if (!program.isFile() || program.isSymLink() || !program.isExecutable())
        throw UpdateInstallError(Kind::unreadableArchive, QStringLiteral("The archive holds no program bin/zarn."));
    const auto manifest = InstallationManifest::read(folder);
    if (!manifest)
        throw UpdateInstallError(Kind::unreadableArchive,
                                 QStringLiteral("The archive holds no %1.").arg(QLatin1String(InstallationManifest::kPath)));
    const std::optional<UpdateVersion> named = UpdateVersion::parse(manifest->version);
    // Parsed versions are compared, not their text. A manifest whose version does not parse is
    // refused like one that names another version.
    if (!named || *named != version)
        throw UpdateInstallError(Kind::wrongVersion, QStringLiteral("The archive's %1 names version \"%2\", not %3.")
                                                         .arg(QLatin1String(InstallationManifest::kPath),
                                                              manifest->version, version.text()));
}

// For an installation /opt/zarn this gives ".zarn.staging-". The clean-up and makeStagingFolder()
// both build on it, so a change here leaves folders with the old name behind.
QString stagingPrefix(const QFileInfo& root) { return QStringLiteral(".") + root.fileName() + QStringLiteral(".staging-"); }

// Staging folders of an update that stopped half-way (the program was killed
// while it unpacked): only one program of an installation stages at a time.
// Nothing while a switch is unconfirmed: the previous version may be in one.
void removeLeftStagingFolders(const QString& root, const QString& function)
{
    if (QFileInfo::exists(UpdateSwitchMarker::pathFor(root))) return;
    const QFileInfo info(root);
    const QDir parent = info.absoluteDir();
    // The six question marks match the six characters mkdtemp() fills in. Hidden is needed because
    // the name starts with a dot, and NoSymLinks keeps a link of that name from being taken for a
    // staging folder.
    const QStringList left = parent.entryList({stagingPrefix(info) + QStringLiteral("??????")},
                                              QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString& name : left) {
        logPlatformInfo(kInstallationLogFile, function, QStringLiteral("Removing the staging folder left by an earlier update: ") + name);
        removeFolderTree(parent.filePath(name));
    }
}

// A tidy-up at start and a stage by hand may run at once on two workers: the
// tidy-up must not take the new stage's folder for a left one.
std::mutex& stagingTurn()
{
    // One mutex for the whole process, made on first use. It orders threads of this process only.
    static std::mutex turn;
    return turn;
}

QString makeStagingFolder(const QString& root)
{
    const QFileInfo info(root);
    // The folder is made beside the root so that the later exchange stays within one parent
    // folder. mkdtemp() writes the chosen name over the X's in this buffer, which is then
    // returned, and gives the folder mode 0700.
    QByteArray pattern = QFile::encodeName(info.absolutePath() + u'/' + stagingPrefix(info) + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw UpdateInstallError(errno == ENOSPC ? Kind::noSpace : Kind::other,
                                 QStringLiteral("Cannot make a staging folder beside %1: %2").arg(root, errnoText()));
    return QFile::decodeName(pattern);
}

}  // namespace

QString UpdateInstallError::describe() const
{
    return QStringLiteral("UpdateInstallError: ") + detail();
}

std::variant<UpdateInstallation, UpdateInstallRefusal> UpdateInstallation::current()
{
    return containing(QCoreApplication::applicationFilePath());
}

std::variant<UpdateInstallation, UpdateInstallRefusal> UpdateInstallation::containing(const QString& executablePath)
{
    // Links are resolved first, so a link in a folder on the PATH leads to the real bin folder.
    // The canonical path is empty when the file does not exist, which the isEmpty() test below
    // turns into notInstalled.
    const QFileInfo program(QFileInfo(executablePath).canonicalFilePath());
    const QDir binFolder = program.absoluteDir();
    const QString root = installationRootOfProgram(executablePath);
    const auto manifest = InstallationManifest::read(root);
    // The manifest must list the running program itself: for /opt/zarn/bin/zarn the entry
    // "bin/zarn". A root of "/" is refused because it has no parent in which a sibling folder
    // could stand.
    if (program.filePath().isEmpty() || binFolder.dirName() != QStringLiteral("bin") || !manifest ||
        !manifest->files.contains(QStringLiteral("bin/") + program.fileName()) || root == QStringLiteral("/")) {
        return UpdateInstallRefusal{Reason::notInstalled,
                                    QStringLiteral("%1 does not run from an installation (no %2 beside its bin folder).")
                                        .arg(executablePath, QLatin1String(InstallationManifest::kPath))};
    }
    // Both folders matter: staging and the exchange create and rename entries in the parent, while
    // removing the old version later deletes entries inside the root. For /opt/zarn the parent is
    // /opt.
    const QString parent = QFileInfo(root).absolutePath();
    if (!writable(root) || !writable(parent)) {
        return UpdateInstallRefusal{Reason::notWritable,
                                    QStringLiteral("The installation %1 or its folder %2 cannot be written by this user.")
                                        .arg(root, parent)};
    }
    // The whole folder changes place in a switch, so a file the manifest does not list would
    // vanish from the installation with the previous version. One such file is enough to refuse.
    if (const QString foreign = InstallationManifest::firstForeignFile(root, manifest->files); !foreign.isEmpty()) {
        return UpdateInstallRefusal{
            Reason::sharedFolder,
            QStringLiteral("%1 holds files of other programs too (%2 among them); an update replaces the whole folder, "
                           "so it installs only into a folder of Zarn's own.")
                .arg(root, foreign)};
    }
    return UpdateInstallation(root);
}

void UpdateInstallation::removeLeftovers() const
{
    // Waits for a stage() under way on another thread, since its half-filled folder matches the
    // pattern removed here.
    std::lock_guard turn(stagingTurn());
    removeLeftStagingFolders(root_, QStringLiteral("removeLeftovers()"));
}

bool setAsideForRemoval(const QString& root, const QString& folder)
{
    try {
        // The new empty folder reserves a free name, and rename() may replace an empty directory,
        // so `folder` takes that name in one step. From then on it matches the staging pattern. If
        // the rename fails, the empty folder is removed again and `folder` stays where it was.
        const QString aside = makeStagingFolder(root);
        if (::rename(QFile::encodeName(folder).constData(), QFile::encodeName(aside).constData()) == 0) return true;
        ::rmdir(QFile::encodeName(aside).constData());
    } catch (const UpdateInstallError&) {
    }
    return false;
}

StagedUpdate UpdateInstallation::stage(QByteArrayView archive, const UpdateVersion& version,
                                       const UpdateVersion& runningVersion, const std::function<bool()>& cancelled) const
{
    const QString function = QStringLiteral("stage()");
    // The same version is refused as well as a lower one. This comes before the lock and before
    // any folder is made, so there is nothing to clean up.
    if (!(version > runningVersion)) {
        const UpdateInstallError refused(Kind::wrongVersion, QStringLiteral("Version %1 is not above the running %2.")
                                                                 .arg(version.text(), runningVersion.text()));
        logPlatformError(kInstallationLogFile, function, QStringLiteral("Not installing the update: ") + refused.detail());
        throw refused;
    }
    // Held until the function returns, so a clean-up cannot start while the archive is being
    // unpacked. Older leftovers go first, which also frees their disk space for this one.
    std::lock_guard turn(stagingTurn());
    removeLeftStagingFolders(root_, function);
    const QString folder = makeStagingFolder(root_);
    logPlatformInfo(kInstallationLogFile, function, QStringLiteral("Unpacking the update %1 into %2").arg(version.text(), folder));
    try {
        extractReleaseArchive(archive, version, folder, cancelled);
        checkStagedTree(folder, version);
        // The staging folder was made private; the installation keeps its
        // mode, but no one else may write it.
        struct stat rootStatus;
        // The mask only takes rights away: a root of mode 0775 gives 0755, and one of 0700 stays
        // 0700. If stat() fails, the folder keeps the 0700 from mkdtemp().
        if (::stat(QFile::encodeName(root_).constData(), &rootStatus) == 0)
            ::chmod(QFile::encodeName(folder).constData(), rootStatus.st_mode & 0755);
    } catch (const UpdateInstallError& error) {
        removeFolderTree(folder);
        logPlatformError(kInstallationLogFile, function,
                         QStringLiteral("Not installing the update %1: %2").arg(version.text(), error.detail()));
        throw;
    } catch (...) {
        // Other exceptions, such as a failed allocation, must not leave a partial tree either;
        // they pass on unchanged and unlogged.
        removeFolderTree(folder);
        throw;
    }
    logPlatformInfo(kInstallationLogFile, function, QStringLiteral("Staged the update in ") + folder);
    // The result holds only paths and does not remove the folder when destroyed: the caller has to
    // discard or switch. Its version texts are empty until setVersion(), and switchAndRelaunch()
    // copies them into the marker.
    return StagedUpdate(root_, folder);
}

QString StagedUpdate::previousFolder() const { return previousVersionFolderOf(installationRoot_); }

void StagedUpdate::discard()
{
    // The path is empty after a way back that failed, when the folder it named may hold the
    // previous version.
    if (folder_.isEmpty()) return;
    if (!removeFolderTree(folder_))
        logPlatformError(kInstallationLogFile, QStringLiteral("discard()"), QStringLiteral("Cannot remove all of ") + folder_);
    else
        logPlatformInfo(kInstallationLogFile, QStringLiteral("discard()"), QStringLiteral("Removed the staged update ") + folder_);
}

void StagedUpdate::switchAndRelaunch()
{
    const QString function = QStringLiteral("switchAndRelaunch()");
    const QString previous = previousFolder();
    // Logs, removes the staged tree and returns the error for the caller to throw. It deletes
    // whatever folder_ names, so it may be used only while that is the update: before the
    // exchange, or after it has been undone.
    const auto failed = [&](const QString& reason, Kind kind = Kind::switchFailed) {
        logPlatformError(kInstallationLogFile, function, QStringLiteral("Not switching to the update: ") + reason);
        discard();
        return UpdateInstallError(kind, reason);
    };
    if (!QFileInfo(folder_).isDir()) throw failed(QStringLiteral("the staged update %1 is gone").arg(folder_));
    if (QFileInfo::exists(UpdateSwitchMarker::pathFor(installationRoot_)))
        throw failed(QStringLiteral("an earlier switch of %1 has not finished").arg(installationRoot_));
    // Left by a switch that did not finish: an earlier version of ours.
    if (QFileInfo::exists(previous) || QFileInfo(previous).isSymLink()) {
        // Only a folder with a readable manifest is deleted; anything else of that name is left
        // alone and the switch is refused.
        if (!InstallationManifest::read(previous))
            throw failed(QStringLiteral("%1 is in the way and is not an installation of Zarn").arg(previous));
        logPlatformInfo(kInstallationLogFile, function, QStringLiteral("Removing the earlier version left in ") + previous);
        if (!removeFolderTree(previous)) throw failed(QStringLiteral("cannot remove ") + previous);
    }
    // What the staged tree holds goes to the disk, so that a crash after the
    // switch finds whole files.
    flushToDisk(folder_, DiskFlush::wholeFileSystem);

    // Taken before anything moves. The identity belongs to the folder and not to its path, so it
    // can tell afterwards which of the two trees stands at the root.
    const auto updateTree = FolderIdentity::of(folder_);
    const auto previousTree = FolderIdentity::of(installationRoot_);
    if (!updateTree || !previousTree) throw failed(QStringLiteral("%1 or %2 is gone").arg(folder_, installationRoot_));
    std::unique_ptr<HeldSwitchMarker> marker;
    try {
        // Written after the checks and before the exchange: a crash between the two then still
        // leaves a record of both trees. A failure here keeps its own kind, such as noSpace,
        // instead of switchFailed.
        marker = HeldSwitchMarker::write(installationRoot_, UpdateSwitchMarker{.version = version_,
                                                                              .displayVersion = displayVersion_,
                                                                              .updateTree = *updateTree,
                                                                              .previousTree = *previousTree,
                                                                              .stagingFolder = folder_});
    } catch (const UpdateInstallError& error) {
        throw failed(error.detail(), error.kind());
    }
    // The way back from `from` (which holds the previous version after the
    // switch), checked: when it fails, nothing is removed and the marker
    // stays, so that the next start goes back.
    const auto goBack = [&](QString from, const QString& reason) {
        // `from` is taken by value because the caller may pass folder_, which is cleared below
        // while the message still needs the path. An empty result means the exchange worked; the
        // identity check then confirms that the previous version is back at the root.
        const QString error = exchangeFolders(from, installationRoot_);
        if (error.isEmpty() && FolderIdentity::of(installationRoot_) == previousTree) {
            marker->remove();
            // After the exchange back, `from` holds the update again, so folder_ has to point
            // there before failed() discards it.
            folder_ = from;
            return failed(reason);
        }
        // Keeps a later discard() from deleting the previous version.
        folder_.clear();
        const QString kept = QStringLiteral("%1; the way back failed too (%2): the previous version is kept in %3 and "
                                            "the next start puts it back")
                                 .arg(reason, error.isEmpty() ? QStringLiteral("another folder is in place") : error, from);
        logPlatformError(kInstallationLogFile, function, kept);
        return UpdateInstallError(Kind::switchFailed, kept);
    };

    logPlatformInfo(kInstallationLogFile, function,
                    QStringLiteral("Switching the installation %1 to the update staged in %2").arg(installationRoot_, folder_));
    // Example: /opt/zarn and /opt/.zarn.staging-Ab12Cd trade contents, so the root is the update
    // and the staging path the old version, which the rename below moves to the previous folder's
    // name. If the exchange fails, the marker has to go, or it would block the next switch.
    if (const QString error = exchangeFolders(folder_, installationRoot_); !error.isEmpty()) {
        marker->remove();
        throw failed(error);
    }
    // The staging path now holds the previous version.
    if (::rename(QFile::encodeName(folder_).constData(), QFile::encodeName(previous).constData()) != 0)
        throw goBack(folder_, QStringLiteral("cannot rename %1 to %2: %3").arg(folder_, previous, errnoText()));
    try {
        // The finisher gets the marker's locked descriptor. By now the old version stands at
        // `previous` and no longer at folder_, so the way back has to start from there.
        startUpdateFinisher(UpdateFinisherPlan{installationRoot_, previous, startPatience_, marker->descriptor()});
    } catch (const UpdateInstallError& error) {
        throw goBack(previous, error.detail());
    }
    // The finisher holds the marker from here on.
    logPlatformInfo(kInstallationLogFile, function,
                    QStringLiteral("Switched to the update; the previous version is kept in %1 until the new one has "
                                   "started")
                        .arg(previous));
}

}  // namespace Platform

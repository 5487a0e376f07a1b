/*
 * Records on disk which folders a switch exchanges, and uses an flock on that record to tell a
 * running switch from an abandoned one. HeldSwitchMarker::write() makes the record and holds its
 * lock; a later start calls claimAbandoned(), which gets the record only if the lock is free.
 * Folders are noted by device and inode because the switch changes their paths. Whoever holds the
 * marker calls remove() once the switch is settled, and the lock ends separately, with the
 * descriptor.
 */
#include "UpdateSwitchMarker.h"

#include "Platform/FileSystemError.h"
#include "Platform/Updates/InstallationFolders.h"
#include "Platform/Updates/UpdateInstallation.h"
#include "Platform/Updates/UpdateRecordFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

const QByteArray kMarkerKind = "zarn-update-switch 1";

QString identityText(const FolderIdentity& identity)
{
    // Device 2049 and inode 131 become "2049 131", the form identityFrom() splits again.
    return QStringLiteral("%1 %2").arg(quint64(identity.device)).arg(quint64(identity.inode));
}

std::optional<FolderIdentity> identityFrom(const QString& text)
{
    const QStringList parts = text.split(u' ');
    bool deviceOk = false;
    bool inodeOk = false;
    // The split keeps empty parts, so a doubled space gives three parts and is refused, as is a
    // lone number.
    if (parts.size() != 2) return std::nullopt;
    const FolderIdentity identity{dev_t(parts[0].toULongLong(&deviceOk)), ino_t(parts[1].toULongLong(&inodeOk))};
    if (!deviceOk || !inodeOk) return std::nullopt;
    return identity;
}

std::optional<UpdateSwitchMarker> parseMarker(const QByteArray& bytes)
{
    // These names must match the ones write() passes to format(), or a marker just written could
    // not be read back.
    const auto fields = UpdateRecordFile::parse(bytes, kMarkerKind, {"version", "display", "update", "previous", "staging"});
    if (!fields) return std::nullopt;
    const auto update = identityFrom(fields->value("update"));
    const auto previous = identityFrom(fields->value("previous"));
    if (!update || !previous) return std::nullopt;
    return UpdateSwitchMarker{.version = fields->value("version"),
                              .displayVersion = fields->value("display"),
                              .updateTree = *update,
                              .previousTree = *previous,
                              .stagingFolder = fields->value("staging")};
}

QByteArray readDescriptor(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    // Reads at explicit offsets, since a descriptor handed to another process shares its file
    // position. A 5000-byte file comes as 4096 bytes, then 904 from offset 4096, then 0, which
    // ends the loop. An error ends it too, leaving the parser to judge what was read.
    ssize_t read = 0;
    while ((read = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()))) > 0) bytes.append(buffer, read);
    return bytes;
}

// So that the marker's name is on the disk too, not only its bytes.
void flushFolder(const QString& folder) { flushToDisk(folder, DiskFlush::folderEntries); }

}  // namespace

std::optional<FolderIdentity> FolderIdentity::of(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return FolderIdentity{status.st_dev, status.st_ino};
}

QString UpdateSwitchMarker::pathFor(const QString& root)
{
    return UpdateRecordFile::besideInstallation(root, QStringLiteral(".switching"));
}

// Takes no lock, so it also works while another process holds the marker, and its result does not
// tell whether the switch is still running.
std::optional<UpdateSwitchMarker> UpdateSwitchMarker::read(const QString& root)
{
    QFile file(pathFor(root));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parseMarker(file.read(64 * 1024));
}

void UpdateSwitchMarker::remove(const QString& root)
{
    const QString path = pathFor(root);
    // The folder is flushed only after a real deletion; without a marker nothing happens.
    if (QFile::remove(path)) flushFolder(QFileInfo(path).absolutePath());
}

HeldSwitchMarker::HeldSwitchMarker(QString root, UpdateSwitchMarker marker, int fd)
    : root_(std::move(root)), marker_(std::move(marker)), fd_(fd)
{
}

HeldSwitchMarker::~HeldSwitchMarker()
{
    // Closing, rather than unlocking with LOCK_UN, leaves the lock standing for a process that was
    // handed a copy of the descriptor.
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<HeldSwitchMarker> HeldSwitchMarker::write(const QString& root, const UpdateSwitchMarker& marker)
{
    const QString path = UpdateSwitchMarker::pathFor(root);
    const QByteArray target = QFile::encodeName(path);
    // Made whole and locked under a name of its own, then renamed into place:
    // a start that looks for an abandoned marker never finds this one unlocked
    // or empty (the lock goes with the rename).
    const QByteArray side = target + ".new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const auto fail = [&](const QString& what) {
        // Saved first, because unlink() may overwrite it. Callers must therefore reach this with
        // errno still set by the call that failed.
        const int error = errno;
        ::unlink(side.constData());
        const auto kind = error == ENOSPC || error == EDQUOT ? UpdateInstallError::Kind::noSpace
                                                             : UpdateInstallError::Kind::switchFailed;
        return UpdateInstallError(kind, QStringLiteral("cannot %1 %2: %3").arg(what, path, systemErrorText(error)));
    };
    // O_EXCL insists on a new file. O_CLOEXEC keeps the descriptor, and the lock with it, out of
    // programs started meanwhile; handing it over needs a copy without that flag.
    const int fd = ::open(side.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw fail(QStringLiteral("write"));
    // Owns the descriptor from here on, so every later throw closes it and drops the lock.
    auto held = std::unique_ptr<HeldSwitchMarker>(new HeldSwitchMarker(root, marker, fd));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) throw fail(QStringLiteral("lock"));
    const QByteArray bytes = UpdateRecordFile::format(kMarkerKind, {{"version", marker.version},
                                                                     {"display", marker.displayVersion},
                                                                     {"update", identityText(marker.updateTree)},
                                                                     {"previous", identityText(marker.previousTree)},
                                                                     {"staging", marker.stagingFolder}});
    const ssize_t written = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0);
    // A short write to a file: the disk took no more.
    if (written >= 0 && written < bytes.size()) errno = ENOSPC;
    // The bytes must be on the disk before the rename gives them the final name, or a crash could
    // leave an empty marker there. A short write, say 100 of 180 bytes, arrives here as ENOSPC and
    // is thrown as noSpace.
    if (written != bytes.size() || ::fsync(fd) != 0) throw fail(QStringLiteral("write"));
    if (::rename(side.constData(), target.constData()) != 0) throw fail(QStringLiteral("write"));
    flushFolder(QFileInfo(path).absolutePath());
    return held;
}

std::unique_ptr<HeldSwitchMarker> HeldSwitchMarker::claimAbandoned(const QString& root)
{
    const int fd = ::open(QFile::encodeName(UpdateSwitchMarker::pathFor(root)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    // LOCK_NB makes a held lock fail at once, so a start never waits for a switch under way.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Read through the locked descriptor rather than the path, so the parsed bytes belong to the
    // very file the lock covers.
    const auto marker = parseMarker(readDescriptor(fd));
    if (!marker) {
        // Cut short before the switch began: nothing was switched.
        UpdateSwitchMarker::remove(root);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<HeldSwitchMarker>(new HeldSwitchMarker(root, *marker, fd));
}

// Deletes the name only; the descriptor stays open and locked until this object is destroyed.
void HeldSwitchMarker::remove() { UpdateSwitchMarker::remove(root_); }

}  // namespace Platform

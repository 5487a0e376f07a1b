/*
 * Mounts a tmpfs through the system calls and fills it until the kernel reports that no space is
 * left. The constructor stops at the first failure and leaves mounted_ false, so the destructor
 * detaches only what was mounted. The mount options stay in options_ because setReadOnly() passes
 * them again.
 */
#include "TinyTmpfs.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ZarnTest {

namespace {
const QString kFiller = QStringLiteral(".filler");

// Writes `size`-byte blocks until one fails; false when it failed for another reason than a full disk.
bool writeUntilFull(int fd, qsizetype size)
{
    const std::vector<char> block(size_t(size), 'f');
    while (true) {
        const ssize_t written = ::write(fd, block.data(), block.size());
        // A short write counts as progress; the next call then reports the full disk.
        if (written > 0) continue;
        if (written < 0 && errno == EINTR) continue;
        // Only ENOSPC means full; a read-only tmpfs, for example, gives false.
        return written < 0 && errno == ENOSPC;
    }
}
}  // namespace

TinyTmpfs::TinyTmpfs(qint64 bytes)
{
    if (!folder_.isValid()) {
        failure_ = folder_.errorString();
        return;
    }
    options_ = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options_.constData()) != 0) {
        failure_ = QStringLiteral("cannot mount a tmpfs on %1: %2").arg(folder_.path(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

TinyTmpfs::~TinyTmpfs()
{
    // Detaches even while files are open, and before folder_ removes its directory.
    if (mounted_) ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

bool TinyTmpfs::fill()
{
    const QByteArray filler = QFile::encodeName(QDir(path()).filePath(kFiller));
    // Appending lets a second fill() go on from an existing filler.
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        failure_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Whole pages first, then the bytes of the last one.
    const bool full = writeUntilFull(fd, 4096) && writeUntilFull(fd, 1);
    // Read before close(), which may change errno.
    if (!full) failure_ = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return full;
}

void TinyTmpfs::freeSpace()
{
    QFile::remove(QDir(path()).filePath(kFiller));
}

bool TinyTmpfs::setReadOnly(bool readOnly)
{
    // A remount sets the flags anew, so nosuid and nodev are repeated to keep them.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", flags, options_.constData()) == 0) return true;
    failure_ = QStringLiteral("cannot remount %1: %2").arg(folder_.path(), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

}  // namespace ZarnTest

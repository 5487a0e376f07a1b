/*
 * Makes an ext4 image in a temporary folder, mounts it through a loop device, and holds or
 * releases its writes with the kernel's freeze requests. The constructor returns at its first
 * failed step, leaving mounted_ false and the reason in failure_.
 */
#include "FreezableDisk.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ZarnTest {

FreezableDisk::FreezableDisk(QString mountPoint) : mountPoint_(std::move(mountPoint))
{
    if (!image_.isValid()) {
        failure_ = image_.errorString();
        return;
    }
    const QString image = image_.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024)) {
        failure_ = QStringLiteral("cannot make %1: %2").arg(image, file.errorString());
        return;
    }
    file.close();
    // -F lets mkfs.ext4 work on a plain file, which is no block device, without asking.
    if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image})) return;
    if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint_})) return;
    mounted_ = true;
}

FreezableDisk::~FreezableDisk()
{
    // Thaw comes first: it opens the mount point, which no longer leads to this file system once
    // that is detached.
    if (frozen_) thaw();
    if (mounted_) ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

bool FreezableDisk::freeze()
{
    frozen_ = freezeIoctl(FIFREEZE, "freeze");
    return frozen_;
}

bool FreezableDisk::thaw()
{
    // After a failed thaw frozen_ stays true, so the destructor tries once more.
    if (!freezeIoctl(FITHAW, "thaw")) return false;
    frozen_ = false;
    return true;
}

bool FreezableDisk::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
    failure_ = QStringLiteral("%1 failed: %2%3").arg(program, process.errorString(), QString::fromLocal8Bit(process.readAll()));
    return false;
}

bool FreezableDisk::freezeIoctl(unsigned long request, const char* what)
{
    const int fd = ::open(QFile::encodeName(mountPoint_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool done = fd >= 0 && ::ioctl(fd, request, 0) == 0;
    // The text is made before close(), which could overwrite the errno left by open() or ioctl().
    if (!done) failure_ = QStringLiteral("cannot %1 %2: %3").arg(QString::fromLatin1(what), mountPoint_, QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0) ::close(fd);
    return done;
}

}  // namespace ZarnTest

/*
 * Runs the system's mount and umount programs to put a size-limited tmpfs on a temporary folder.
 * The constructor records success in mounted_, which decides whether the destructor unmounts; a
 * failed mount or remount leaves its command and error output in failure_. fill() and release()
 * work on the same filler file.
 */
#include "TinyFilesystem.h"

#include <QFile>
#include <QProcess>

namespace ZarnTest {

namespace {
QString fillerPath(const QString& folder) { return folder + QStringLiteral("/.filler"); }
}  // namespace

TinyFilesystem::TinyFilesystem(int kilobytes)
{
    mounted_ = mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                      QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"), path()});
}

TinyFilesystem::~TinyFilesystem()
{
    // A lazy unmount succeeds even with files still open. It runs before folder_ is destroyed,
    // which then removes the bare folder.
    if (mounted_) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path()});
}

bool TinyFilesystem::mount(const QStringList& arguments)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"), arguments);
    // A program that cannot start fails here too, as waitForFinished() then returns false.
    if (mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0) return true;
    failure_ = QStringLiteral("mount %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                  QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
    return false;
}

bool TinyFilesystem::fill()
{
    QFile filler(fillerPath(path()));
    // Expects a mounted filesystem, since the path is otherwise a plain folder on the ordinary
    // disk.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    // Each block is flushed out of QFile's buffer, so that a full disk shows at once.
    const QByteArray block(4096, 'f');
    // Bounded: the filesystem holds a few kilobytes.
    for (int i = 0; i < 100000; ++i)
        if (filler.write(block) != block.size() || !filler.flush()) break;
    // The last partial block too.
    while (filler.write("f", 1) == 1 && filler.flush()) {
    }
    return true;
}

void TinyFilesystem::release() { QFile::remove(fillerPath(path())); }

bool TinyFilesystem::setReadOnly(bool readOnly)
{
    return mount({QStringLiteral("-o"), readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"), path()});
}

}  // namespace ZarnTest

/*
 * Lays out an installation in a temporary folder and observes what becomes of it. Tests can
 * compare the sorted lines of folderTree from before and after an update, while updateFinisherOf
 * and processHasEnded follow the finisher process through /proc.
 */
#include "TemporaryInstallation.h"

#include "ReleaseArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace ZarnTest {

TemporaryInstallation::TemporaryInstallation(const QByteArray& version, const QByteArray& program)
{
    valid_ = dir_.isValid() && writeInstallation(root(), version, program);
}

std::variant<Platform::UpdateInstallation, Platform::UpdateInstallRefusal> TemporaryInstallation::locate() const
{
    return Platform::UpdateInstallation::containing(program());
}

// Covers the home folder, not just the root, so that anything left beside the installation shows
// up.
QStringList TemporaryInstallation::tree() const { return folderTree(home()); }

pid_t updateFinisherOf(const QString& root)
{
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& process : processes) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process));
        // A process may end between the listing and this read.
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        // Arguments are separated by NUL and compared whole, so a root /a/zarn does not match
        // /a/zarn2.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.contains("--zarn-update-finisher") && arguments.contains(QFile::encodeName(root)))
            return pid_t(process.toInt());
    }
    return -1;
}

bool processHasEnded(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = status.readAll();
    // The program name stands in parentheses and may itself hold spaces or ")", so the state is
    // looked for after the last one: "42 (a) b) Z 1" gives Z, a zombie.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

QStringList folderTree(const QString& folder)
{
    QStringList tree;
    const QDir base(folder);
    QDirIterator entries(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // lstat describes a symbolic link itself, not its target, so links are listed without a
        // hash.
        struct stat status;
        ::lstat(QFile::encodeName(path).constData(), &status);
        QByteArray content;
        if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                content = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        // The octal mode includes the file type: a regular file with 0644 gives 100644.
        tree.append(QStringLiteral("%1 %2 %3")
                        .arg(base.relativeFilePath(path))
                        .arg(status.st_mode, 0, 8)
                        .arg(QString::fromLatin1(content)));
    }
    tree.sort();
    return tree;
}

}  // namespace ZarnTest

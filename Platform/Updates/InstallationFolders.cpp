/*
 * Wraps the Linux calls that exchange, flush and remove whole folders, and derives an
 * installation's paths from its program or root. Exchange and removal report failure to the
 * caller, while a flush that fails is passed over in silence. Removal walks the tree twice, first
 * to open up the folders, then to delete from the leaves upwards.
 */
#include "InstallationFolders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Folders first get the owner's full permission so their entries can go.
int openFolder(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_D || type == FTW_DNR) ::chmod(path, S_IRWXU);
    return 0;
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // FTW_DP is a folder whose entries were visited already, so rmdir finds it empty. An entry
    // that is gone meanwhile counts as removed; another error ends the walk.
    const int status = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    return status == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

QString exchangeFolders(const QString& first, const QString& second)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD, QFile::encodeName(second).constData(),
                    RENAME_EXCHANGE) == 0)
        return {};
    return QStringLiteral("Cannot exchange %1 and %2: %3").arg(first, second, QString::fromLocal8Bit(std::strerror(errno)));
}

void flushToDisk(const QString& folder, DiskFlush what)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (what == DiskFlush::wholeFileSystem) ::syncfs(fd);
    else ::fsync(fd);
    ::close(fd);
}

QString installationRootOfProgram(const QString& program)
{
    // For /opt/zarn/bin/zarn this gives /opt/zarn/bin, and the next step /opt/zarn.
    const QFileInfo binFolder(QFileInfo(QFileInfo(program).canonicalFilePath()).absolutePath());
    return binFolder.absolutePath();
}

QString previousVersionFolderOf(const QString& root) { return root + QStringLiteral(".previous"); }

bool removeFolderTree(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat status;
    if (::lstat(path.constData(), &status) != 0) return errno == ENOENT;
    // lstat does not follow links, so a link at the path itself is unlinked here and its target
    // stays.
    if (!S_ISDIR(status.st_mode)) return ::unlink(path.constData()) == 0;
    ::nftw(path.constData(), openFolder, 32, FTW_PHYS);
    return ::nftw(path.constData(), removeEntry, 32, FTW_PHYS | FTW_DEPTH) == 0;
}

}  // namespace Platform

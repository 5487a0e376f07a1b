/*
 * Creates the parents first, then the folder itself with mkdir, and afterwards checks what is
 * there, so that a new and an existing folder take the same path to mode 0700.
 */
#include "PrivateFolder.h"

#include "FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace Platform {

void makePrivateFolder(const QString& folder)
{
    const auto fail = [&folder](int error) {
        return FileSystemError(QStringLiteral("create the folder"), folder, systemErrorText(error));
    };
    // cleanPath drops a trailing slash: "/a/b/" gives the parent "/a", where path() alone would
    // give "/a/b" and the folder would be made with the usual mode.
    const QString parent = QFileInfo(QDir::cleanPath(folder)).path();
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(parent).toStdString(), error);
    if (error) throw FileSystemError(QStringLiteral("create the folder"), parent, QString::fromStdString(error.message()));

    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) throw fail(errno);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) throw fail(errno);
    if (!S_ISDIR(status.st_mode)) throw fail(ENOTDIR);
    // The umask can take bits from mkdir's mode, so a new folder may need this too.
    if ((status.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) throw fail(errno);
}

}  // namespace Platform

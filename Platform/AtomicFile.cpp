#include "AtomicFile.h"

#include "FileSystemError.h"

#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // QSaveFile::commit() renames whatever reached the disk when the buffered
    // data fails to go out at its close, so each step is checked here instead.
    // Qt often reports such failures as "Unknown error"; the system's reason is clearer.
    const auto reason = [&file] { return errno != 0 ? systemErrorText(errno) : file.errorString(); };
    std::optional<QString> problem;
    errno = 0;
    // The side file is created with the umask's permissions (or the old file's).
    if (mode && ::fchmod(file.handle(), *mode) != 0) {
        problem = reason();
    } else if (file.write(bytes) != bytes.size() || !file.flush()) {
        problem = reason();
    } else if (::fdatasync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        problem = reason();
    }
    if (problem) {
        file.cancelWriting();
        file.commit();  // removes the temporary file; the old one is untouched
        return problem;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

}  // namespace Platform

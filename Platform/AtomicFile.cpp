#include "AtomicFile.h"

#include "FileSystemError.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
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

std::optional<QString> createFileExclusively(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray side = target + ".new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    // Written aside, then linked into place: link() never replaces a file.
    const int descriptor = ::open(side.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return systemErrorText(errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += count;
    }
    std::optional<QString> problem;
    if (written < bytes.size()) problem = systemErrorText(errno);
    if (::close(descriptor) != 0 && !problem) problem = systemErrorText(errno);
    if (!problem && ::link(side.constData(), target.constData()) != 0 && errno != EEXIST) problem = systemErrorText(errno);
    ::unlink(side.constData());
    return problem;
}

}  // namespace Platform

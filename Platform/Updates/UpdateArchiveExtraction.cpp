#include "UpdateArchiveExtraction.h"

#include "Platform/Updates/UpdateInstallation.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace Platform {

namespace {

using Kind = UpdateInstallError::Kind;

struct ReaderClose {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterClose {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// Nobody but the owner writes the unpacked tree, whatever the archive says.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
// What libarchive makes a folder that the archive does not list as, before the umask.
constexpr mode_t kUnlistedFolderMode = 0777 & ~kOthersWrite;

constexpr char kTopFolderPrefix[] = "zarn-";
constexpr char kTopFolderSuffix[] = "-linux-x86_64";

[[noreturn]] void refuse(const QByteArray& path, const QString& why)
{
    throw UpdateInstallError(Kind::unsafeEntry,
                             QStringLiteral("The archive's entry \"%1\" %2.").arg(QString::fromUtf8(path), why));
}

// A failure of libarchive: the disk filled up, or the archive cannot be read.
[[noreturn]] void fail(archive* handle, Kind otherwise, const QString& doing)
{
    const int error = archive_errno(handle);
    const char* text = archive_error_string(handle);
    const QString reason = doing + QStringLiteral(": ") + (text ? QString::fromUtf8(text) : QStringLiteral("unknown error"));
    throw UpdateInstallError(error == ENOSPC || error == EDQUOT ? Kind::noSpace : otherwise, reason);
}

// The path's components, refusing an empty one, "." and "..".
QList<QByteArray> components(const QByteArray& path, const QByteArray& entryName, bool allowDotDot)
{
    if (path.startsWith('/')) refuse(entryName, QStringLiteral("is an absolute path"));
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == ".." && !allowDotDot) refuse(entryName, QStringLiteral("has a \"..\" component"));
        parts.append(part);
    }
    return parts;
}

// Whether `folder` is the top folder of a release of `version` (1.0 and
// 1.0.0 being one version).
bool isTopFolderOf(const QByteArray& folder, const UpdateVersion& version)
{
    if (!folder.startsWith(kTopFolderPrefix) || !folder.endsWith(kTopFolderSuffix)) return false;
    const QByteArray text = folder.sliced(qsizetype(sizeof kTopFolderPrefix) - 1)
                                .chopped(qsizetype(sizeof kTopFolderSuffix) - 1);
    const std::optional<UpdateVersion> named = UpdateVersion::parse(QString::fromUtf8(text));
    return named && *named == version;
}

// Reads an archive's entries in order and decides where each goes.
class EntryCheck {
public:
    explicit EntryCheck(const UpdateVersion& version) : version_(version) {}

    // The entry's path below the top folder; empty for the top folder itself.
    QByteArray relativePath(const QByteArray& name)
    {
        QList<QByteArray> parts = components(name, name, false);
        if (parts.isEmpty()) refuse(name, QStringLiteral("has no name"));
        if (top_.isEmpty()) {
            top_ = parts.front();
            if (!isTopFolderOf(top_, version_))
                throw UpdateInstallError(Kind::wrongVersion,
                                         QStringLiteral("The archive holds \"%1\", not the release %2.")
                                             .arg(QString::fromUtf8(top_), version_.text()));
        }
        if (parts.front() != top_)
            refuse(name, QStringLiteral("is not in the archive's one top folder \"%1\"").arg(QString::fromUtf8(top_)));
        parts.removeFirst();
        const QByteArray relative = parts.join('/');
        // tar would install the last copy, a reader of the archive may see the first.
        if (paths_.contains(relative)) refuse(name, QStringLiteral("occurs twice"));
        if (!relative.isEmpty()) paths_.insert(relative);
        return relative;
    }

    // Refuses an entry placed below a link of the archive: it would land
    // wherever the link points.
    void checkNotBelowLink(const QByteArray& relative, const QByteArray& name) const
    {
        for (qsizetype at = relative.indexOf('/'); at >= 0; at = relative.indexOf('/', at + 1)) {
            if (links_.contains(relative.left(at))) refuse(name, QStringLiteral("lies below a symbolic link"));
        }
        if (links_.contains(relative)) refuse(name, QStringLiteral("replaces a symbolic link"));
    }

    // A symbolic link's target, relative to the link's own folder, must stay
    // inside the tree.
    void checkSymbolicLink(const QByteArray& relative, const QByteArray& target, const QByteArray& name)
    {
        if (target.isEmpty()) refuse(name, QStringLiteral("is a symbolic link to nothing"));
        QList<QByteArray> resolved = components(relative, name, false);
        resolved.removeLast();
        for (const QByteArray& part : components(target, name, true)) {
            if (part != "..") {
                resolved.append(part);
            } else if (resolved.isEmpty()) {
                refuse(name, QStringLiteral("is a symbolic link that points out of the installation"));
            } else {
                resolved.removeLast();
            }
        }
        links_.insert(relative);
    }

    // A hard link names another entry of the archive, by its archive path.
    QByteArray hardLinkTarget(const QByteArray& target, const QByteArray& name)
    {
        const QList<QByteArray> parts = components(target, name, false);
        if (parts.isEmpty() || parts.front() != top_ || parts.size() < 2)
            refuse(name, QStringLiteral("is a hard link that points out of the installation"));
        const QByteArray relative = parts.mid(1).join('/');
        checkNotBelowLink(relative, name);
        return relative;
    }

    const QSet<QByteArray>& links() const { return links_; }
    const QSet<QByteArray>& paths() const { return paths_; }

private:
    const UpdateVersion& version_;
    QByteArray top_;
    QSet<QByteArray> paths_;
    QSet<QByteArray> links_;
};

// After unpacking, each link must still resolve inside the tree: a link
// through another link can point elsewhere than its text says.
void checkLinksResolveInside(const QByteArray& destination, const QSet<QByteArray>& links)
{
    const QByteArray inside = destination + '/';
    for (const QByteArray& link : links) {
        const QByteArray path = inside + link;
        char resolved[PATH_MAX];
        if (!::realpath(path.constData(), resolved)) {
            // Dangling: its text stays inside (checked while reading).
            if (errno == ENOENT) continue;
            refuse(link, QStringLiteral("is a symbolic link that cannot be resolved"));
        }
        const QByteArray target(resolved);
        if (target != destination && !target.startsWith(inside))
            refuse(link, QStringLiteral("is a symbolic link that points out of the installation"));
    }
}

// The folders above the entries that the archive does not list were made
// with the process's umask; they get the mode a listed folder gets.
void setModesOfUnlistedFolders(const QByteArray& destination, const QSet<QByteArray>& paths,
                               const QSet<QByteArray>& listedFolders)
{
    QSet<QByteArray> unlisted;
    for (const QByteArray& path : paths) {
        for (qsizetype at = path.indexOf('/'); at >= 0; at = path.indexOf('/', at + 1)) {
            const QByteArray folder = path.left(at);
            if (!listedFolders.contains(folder)) unlisted.insert(folder);
        }
    }
    for (const QByteArray& folder : unlisted) {
        const QByteArray path = destination + '/' + folder;
        struct stat status;
        // No entry lies below a link (checked while reading): these are folders.
        if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            ::chmod(path.constData(), kUnlistedFolderMode) != 0)
            throw UpdateInstallError(Kind::other, QStringLiteral("Cannot set the mode of %1: %2")
                                                      .arg(QString::fromUtf8(folder), QString::fromLocal8Bit(std::strerror(errno))));
    }
}

}  // namespace

void extractReleaseArchive(QByteArrayView archiveBytes, const UpdateVersion& version, const QString& destination,
                           const std::function<bool()>& cancelled)
{
    const QByteArray root = QFileInfo(destination).canonicalFilePath().toUtf8();
    if (root.isEmpty())
        throw UpdateInstallError(Kind::other, QStringLiteral("The staging folder %1 is missing.").arg(destination));

    std::unique_ptr<archive, ReaderClose> reader(archive_read_new());
    std::unique_ptr<archive, WriterClose> writer(archive_write_disk_new());
    if (!reader || !writer) throw UpdateInstallError(Kind::other, QStringLiteral("Out of memory for the archive."));
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_zstd(reader.get());
    // Modes (without set-id bits, refused below, and without others' write
    // bits, cleared below) and times; never owners,
    // ACLs, attributes or flags; never through a link on disk, never "..".
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_memory(reader.get(), archiveBytes.data(), size_t(archiveBytes.size())) != ARCHIVE_OK)
        fail(reader.get(), Kind::unreadableArchive, QStringLiteral("Cannot open the archive"));

    // The writer answers a failed write (a full disk among them) with a
    // warning: every answer but ARCHIVE_OK fails the update.
    EntryCheck check(version);
    bool holdsFiles = false;
    QSet<QByteArray> listedFolders;
    for (;;) {
        if (cancelled && cancelled()) throw UpdateInstallError(Kind::cancelled, QStringLiteral("Cancelled."));
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) fail(reader.get(), Kind::unreadableArchive, QStringLiteral("Cannot read the archive"));

        const char* rawName = archive_entry_pathname(entry);
        const QByteArray name(rawName ? rawName : "");
        const QByteArray relative = check.relativePath(name);
        const char* hardLink = archive_entry_hardlink(entry);
        // A hard link's entry may carry no file type of its own.
        const mode_t type = hardLink && archive_entry_filetype(entry) == 0 ? AE_IFREG : archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            refuse(name, QStringLiteral("is a device, FIFO or socket"));
        if (archive_entry_mode(entry) & (S_ISUID | S_ISGID))
            refuse(name, QStringLiteral("has a set-user-id or set-group-id bit"));
        if (relative.isEmpty()) {
            if (type != AE_IFDIR) refuse(name, QStringLiteral("is not a folder"));
            continue;  // the top folder: the destination itself
        }
        check.checkNotBelowLink(relative, name);
        if (hardLink) {
            const QByteArray target = check.hardLinkTarget(QByteArray(hardLink), name);
            archive_entry_set_hardlink(entry, QByteArray(root + '/' + target).constData());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            check.checkSymbolicLink(relative, QByteArray(target ? target : ""), name);
        }
        archive_entry_set_pathname(entry, QByteArray(root + '/' + relative).constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & ~kOthersWrite);
        if (type == AE_IFDIR) listedFolders.insert(relative);

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            fail(writer.get(), Kind::other, QStringLiteral("Cannot write ") + QString::fromUtf8(relative));
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read < ARCHIVE_WARN)
                    fail(reader.get(), Kind::unreadableArchive, QStringLiteral("Cannot read the archive"));
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    fail(writer.get(), Kind::other, QStringLiteral("Cannot write ") + QString::fromUtf8(relative));
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            fail(writer.get(), Kind::other, QStringLiteral("Cannot write ") + QString::fromUtf8(relative));
        holdsFiles = true;
    }
    // Folders' modes and times are set when the writer closes.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail(writer.get(), Kind::other, QStringLiteral("Cannot finish writing the update"));
    if (!holdsFiles) throw UpdateInstallError(Kind::unreadableArchive, QStringLiteral("The archive is empty."));
    checkLinksResolveInside(root, check.links());
    setModesOfUnlistedFolders(root, check.paths(), listedFolders);
}

}  // namespace Platform

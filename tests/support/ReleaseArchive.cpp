/*
 * Describes a release as a list of entries in memory and turns that list into a tar archive or an
 * installed tree. releaseFiles is the common source: releaseEntries puts its paths under the top
 * folder for an archive, while writeInstallation writes them directly below a root, so both forms
 * get their manifest the same way. writeArchive then goes through a list once, in order, and
 * releaseArchiveBytes sends its result through a temporary file to get the bytes.
 */
#include "ReleaseArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ZarnTest {

namespace {

constexpr char kManifestPath[] = "share/zarn/installation";

// The manifest names itself first, because releaseFiles adds it to the list only after this text
// is made. For version 1.2 without extras the lines are "zarn-installation 1", "version 1.2",
// "share/zarn/installation", "bin/zarn" and "share/zarn/version".
QByteArray manifestFor(const QByteArray& version, const QList<ArchiveEntry>& files)
{
    QByteArray manifest = "zarn-installation 1\nversion " + version + '\n' + kManifestPath + '\n';
    for (const ArchiveEntry& entry : files) {
        // Links, devices and fifos are listed like files; only folders are left out.
        if (entry.type != ArchiveEntry::Type::folder) manifest += entry.path + '\n';
    }
    return manifest;
}

// The release's files, relative to its top folder.
QList<ArchiveEntry> releaseFiles(const QByteArray& version, const QByteArray& program, const QList<ArchiveEntry>& extra)
{
    QList<ArchiveEntry> files{ArchiveEntry::file("bin/zarn", program, 0755),
                              ArchiveEntry::file("share/zarn/version", version)};
    files += extra;
    files.append(ArchiveEntry::file(kManifestPath, manifestFor(version, files)));
    return files;
}

mode_t fileTypeOf(ArchiveEntry::Type type)
{
    switch (type) {
    case ArchiveEntry::Type::file: return AE_IFREG;
    case ArchiveEntry::Type::folder: return AE_IFDIR;
    case ArchiveEntry::Type::symbolicLink: return AE_IFLNK;
    // In a tar archive a hard link is an entry with a target and no file type of its own;
    // writeArchive sets that target.
    case ArchiveEntry::Type::hardLink: return AE_IFREG;
    case ArchiveEntry::Type::characterDevice: return AE_IFCHR;
    case ArchiveEntry::Type::fifo: return AE_IFIFO;
    }
    return AE_IFREG;
}

// Frees the writer on every way out of writeArchive, the early failures included.
struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

}  // namespace

QByteArray releaseTopFolder(const QByteArray& version) { return "zarn-" + version + "-linux-x86_64"; }

QList<ArchiveEntry> releaseEntries(const QByteArray& version, const QByteArray& program, const QList<ArchiveEntry>& extra)
{
    const QByteArray top = releaseTopFolder(version) + '/';
    // Folders precede what they hold, so that unpacking in order finds each parent. Extra entries
    // in other folders get no folder entry unless `extra` brings one.
    QList<ArchiveEntry> entries{ArchiveEntry::folder(top), ArchiveEntry::folder(top + "bin"),
                                ArchiveEntry::folder(top + "share"), ArchiveEntry::folder(top + "share/zarn")};
    for (ArchiveEntry entry : releaseFiles(version, program, extra)) {
        entry.path.prepend(top);
        // A hard link names its target by the path inside the archive, so "bin/zarn" has to become
        // "zarn-1.2-linux-x86_64/bin/zarn". A symbolic link's target is resolved where the link
        // lies and stays as given.
        if (entry.type == ArchiveEntry::Type::hardLink) entry.content.prepend(top);
        entries.append(entry);
    }
    return entries;
}

bool writeArchive(const QString& path, const QList<ArchiveEntry>& entries, ArchiveCompression compression, int xzLevel)
{
    std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    archive_write_set_format_pax_restricted(writer.get());
    // Format and filter have to be chosen before the archive is opened. Without xz, `xzLevel` has
    // no effect.
    if (compression == ArchiveCompression::xz) {
        archive_write_add_filter_xz(writer.get());
        archive_write_set_filter_option(writer.get(), "xz", "compression-level", QByteArray::number(xzLevel).constData());
    }
    if (archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        qWarning("cannot write %s: %s", qPrintable(path), archive_error_string(writer.get()));
        return false;
    }
    for (const ArchiveEntry& item : entries) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), item.path.constData());
        archive_entry_set_filetype(entry.get(), fileTypeOf(item.type));
        archive_entry_set_perm(entry.get(), mode_t(item.mode));
        // A fixed time keeps the clock out of the archive.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        if (item.type == ArchiveEntry::Type::symbolicLink) archive_entry_set_symlink(entry.get(), item.content.constData());
        if (item.type == ArchiveEntry::Type::hardLink) archive_entry_set_hardlink(entry.get(), item.content.constData());
        if (item.type == ArchiveEntry::Type::characterDevice) archive_entry_set_rdev(entry.get(), makedev(1, 3));
        // Only a file has a body. A link's content is its target, already set above, so its size
        // must be 0 or the reader would expect data after the header.
        const bool hasData = item.type == ArchiveEntry::Type::file;
        archive_entry_set_size(entry.get(), hasData ? item.content.size() : 0);
        // The header goes first and carries the size, which is why the size is set before this.
        // Any result but ARCHIVE_OK counts as failure, warnings included.
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK ||
            (hasData && archive_write_data(writer.get(), item.content.constData(), size_t(item.content.size())) !=
                            item.content.size())) {
            qWarning("cannot write %s into %s: %s", item.path.constData(), qPrintable(path),
                     archive_error_string(writer.get()));
            return false;
        }
    }
    // Closing writes the end of the archive and what the compressor still holds, so a full disk
    // may show only here. Leaving it to the deleter would lose that result.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

namespace {
// bin/zarn of a release that, started by the finisher, records its pid and
// then does `whenStarted`; started otherwise, it runs the probe beside it.
QList<ArchiveEntry> releaseWithFinisherStart(const QByteArray& version, const QByteArray& probe, const QByteArray& whenStarted)
{
    // `whenStarted` is pasted in before "fi", so it must be whole shell lines ending in a newline.
    // If it returns, the script goes on to the probe; exec keeps the process id, so the recorded
    // pid stays right.
    const QByteArray program = "#!/bin/sh\n"
                               "if [ -n \"$ZARN_UPDATE_STARTED_FD\" ]; then\n"
                               "  echo $$ > \"$ZARN_UPDATE_PROBE_RECORD.pid\"\n" +
                               whenStarted +
                               "fi\n"
                               "exec \"$(dirname \"$0\")/zarn-probe\" \"$@\"\n";
    return releaseEntries(version, program, {ArchiveEntry::file("bin/zarn-probe", probe, 0755)});
}
}  // namespace

QList<ArchiveEntry> releaseHangingForItsFinisher(const QByteArray& version, const QByteArray& probe)
{
    // With exec the sleep takes over the recorded pid, so ending that process leaves no child
    // behind, and the probe line is not reached.
    return releaseWithFinisherStart(version, probe, "  exec sleep 600\n");
}

QList<ArchiveEntry> releaseStartingWhenAllowed(const QByteArray& version, const QByteArray& probe)
{
    return releaseWithFinisherStart(version, probe,
                                    "  while [ ! -e \"$ZARN_UPDATE_PROBE_RECORD.go\" ]; do sleep 0.05; done\n");
}

QByteArray releaseArchiveBytes(const QByteArray& version, const QByteArray& program, const QList<ArchiveEntry>& extra)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("release.tar.xz"));
    QFile file(path);
    // The order matters: the file can be opened only once writeArchive has made it. Preset 0 is
    // xz's fastest.
    if (!folder.isValid() || !writeArchive(path, releaseEntries(version, program, extra), ArchiveCompression::xz, 0) ||
        !file.open(QIODevice::ReadOnly)) {
        qWarning("cannot make the release archive of %s", version.constData());
        return {};
    }
    return file.readAll();
}

bool writeInstallation(const QString& root, const QByteArray& version, const QByteArray& program)
{
    // Without extras these are all regular files, so the folders come from mkpath alone. A failure
    // leaves the files written so far in place.
    for (const ArchiveEntry& entry : releaseFiles(version, program, {})) {
        const QString path = root + u'/' + QString::fromUtf8(entry.path);
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(entry.content) != entry.content.size() ||
            !file.setPermissions(entry.mode == 0755 ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644))) {
            qWarning("cannot write %s", qPrintable(path));
            return false;
        }
    }
    return true;
}

}  // namespace ZarnTest

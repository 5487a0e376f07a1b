#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace ZarnTest {

// One entry of an archive a test writes, by its path in the archive.
struct ArchiveEntry {
    enum class Type { file, folder, symbolicLink, hardLink, characterDevice, fifo };
    QByteArray path;
    Type type = Type::file;
    QByteArray content;  // a file's bytes; a link's target
    int mode = 0644;

    static ArchiveEntry file(QByteArray path, QByteArray content, int mode = 0644)
    {
        return {std::move(path), Type::file, std::move(content), mode};
    }
    static ArchiveEntry folder(QByteArray path) { return {std::move(path), Type::folder, {}, 0755}; }
    static ArchiveEntry link(Type type, QByteArray path, QByteArray target)
    {
        return {std::move(path), type, std::move(target), 0777};
    }
};

// The folder a release archive holds everything under.
QByteArray releaseTopFolder(const QByteArray& version);

// A release of `version`: under its top folder, bin/zarn with the bytes of
// `program` (executable), share/zarn/version holding `version`, the extra
// entries (paths below the top folder) and the installation's manifest naming
// `version` and them all.
QList<ArchiveEntry> releaseEntries(const QByteArray& version, const QByteArray& program,
                                   const QList<ArchiveEntry>& extra = {});

// A release whose bin/zarn hangs when the update finisher starts it (it
// writes its pid to "$ZARN_UPDATE_PROBE_RECORD.pid" first) and, started
// otherwise, runs the update probe `probe` shipped beside it.
QList<ArchiveEntry> releaseHangingForItsFinisher(const QByteArray& version, const QByteArray& probe);

// The same, except that the bin/zarn the finisher starts goes on, as the
// update probe, once "$ZARN_UPDATE_PROBE_RECORD.go" exists.
QList<ArchiveEntry> releaseStartingWhenAllowed(const QByteArray& version, const QByteArray& probe);

enum class ArchiveCompression { none, xz };

// Writes a pax tar archive of the entries, in their order, with libarchive.
// `xzLevel` is xz's preset. False (with a warning) when it cannot.
bool writeArchive(const QString& path, const QList<ArchiveEntry>& entries, ArchiveCompression compression,
                  int xzLevel = 6);

// The bytes of the xz archive of releaseEntries(version, program, extra), as
// a feed's enclosure serves it; empty (with a warning) when it cannot be made.
QByteArray releaseArchiveBytes(const QByteArray& version, const QByteArray& program,
                               const QList<ArchiveEntry>& extra = {});

// Lays the release's files out as an installed tree at `root` (as `cmake
// --install` does): what a test updates.
bool writeInstallation(const QString& root, const QByteArray& version, const QByteArray& program);

}  // namespace ZarnTest

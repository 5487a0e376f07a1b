#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace ZarnTesting {

class ReleaseSigningKey;

// A release the local update feed offers: its archive's bytes, held from the
// moment they were signed, so that what is served is what was signed.
struct LocalRelease {
    QString version;
    QString releaseNotes;  // Markdown
    QString fileName;      // zarn-<version>-linux-x86_64.tar.xz
    QByteArray archive;
    QByteArray signature;  // Ed25519, 64 bytes
};

// The releases of the feed, newest first.
using LocalReleases = QList<LocalRelease>;

// The archive at `path` offered as `version`, signed with `key`; served as
// zarn-<version>-linux-x86_64.tar.xz whatever its own name. Throws
// std::runtime_error when the file cannot be read or the version is none.
LocalRelease signedLocalRelease(const QString& path, const QString& version, QString releaseNotes,
                                const ReleaseSigningKey& key);

// Adds `release` to `releases`, keeping them newest first; one of the same
// version is replaced.
void addLocalRelease(LocalReleases& releases, LocalRelease release);

}  // namespace ZarnTesting

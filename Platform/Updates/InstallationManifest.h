#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace Platform {

// share/zarn/installation, written by the install rules: it marks a folder as
// an installation of this program, names its version and lists every file it
// holds.
namespace InstallationManifest {

inline constexpr char kPath[] = "share/zarn/installation";

struct Contents {
    // Relative paths, the manifest's own included.
    QSet<QString> files;
    // Empty when the manifest names none (written by an older build).
    QString version;
};

// The manifest of the installation at `root`; nothing when `root` has no
// manifest of ours.
std::optional<Contents> read(const QString& root);

// A file (or link) under `root` that `files` does not name, relative to
// `root`; empty when the folder holds only the installation's files.
QString firstForeignFile(const QString& root, const QSet<QString>& files);

}  // namespace InstallationManifest
}  // namespace Platform

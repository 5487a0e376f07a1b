#pragma once

#include "Platform/Updates/UpdateInstallation.h"

#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>
#include <variant>

namespace ZarnTest {

// An installation of zarn (what `cmake --install` lays out) in a temporary
// home folder of its own, for the updater to replace.
class TemporaryInstallation {
public:
    // `program` becomes <root>/bin/zarn.
    TemporaryInstallation(const QByteArray& version, const QByteArray& program);

    bool isValid() const { return valid_; }
    // The folder the installation is in, and the installation's root.
    QString home() const { return dir_.filePath(QStringLiteral("home")); }
    QString root() const { return home() + QStringLiteral("/zarn"); }
    QString program() const { return root() + QStringLiteral("/bin/zarn"); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    std::variant<Platform::UpdateInstallation, Platform::UpdateInstallRefusal> locate() const;
    // Everything in the home folder with its type, mode and content.
    QStringList tree() const;

private:
    QTemporaryDir dir_;
    bool valid_ = false;
};

// The update finisher working on the installation at `root`; -1 when none runs.
pid_t updateFinisherOf(const QString& root);
// Whether the process has ended (gone, or waiting to be reaped).
bool processHasEnded(pid_t pid);

// Every entry under `folder` with its type, mode and content (a hash), to
// show that nothing of it changed.
QStringList folderTree(const QString& folder);

}  // namespace ZarnTest

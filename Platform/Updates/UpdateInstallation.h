#pragma once

#include "Platform/Error.h"
#include "Platform/Updates/UpdateVersion.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace Platform {

// Why the running program cannot replace itself where it is installed.
struct UpdateInstallRefusal {
    enum class Reason {
        notInstalled,  // it runs from the build folder, or from no installation of its own
        notWritable,   // a system package, or a folder the user cannot write
        sharedFolder,  // its folder holds other programs' files too (a prefix such as ~/.local)
    };
    Reason reason;
    QString detail;  // for the window and the log
};

// Unpacking or switching an installation failed; the running installation is
// unchanged and nothing staged is left.
enum class UpdateInstallFailure {
    unreadableArchive,  // not an archive the updater reads
    unsafeEntry,        // an absolute path, "..", a path twice, a link out, a device, a set-id bit
    wrongVersion,       // not the release offered (its folder, its manifest), or not above the running one
    noSpace,            // the disk filled up
    cancelled,
    switchFailed,       // the installation could not be switched
    other,
};

class UpdateInstallError : public KindedError<UpdateInstallFailure> {
public:
    using Kind = UpdateInstallFailure;
    using KindedError::KindedError;
    QString describe() const override;
};

// A verified release unpacked into a staging folder beside the installation.
class StagedUpdate {
public:
    explicit StagedUpdate(QString installationRoot, QString folder)
        : installationRoot_(std::move(installationRoot)), folder_(std::move(folder))
    {
    }
    const QString& folder() const { return folder_; }
    // Where the previous version is kept after the switch: "<root>.previous".
    QString previousFolder() const;

    // How long the finisher waits for the new version to report that it has
    // started before it goes back to the previous one.
    void setStartPatience(std::chrono::milliseconds patience) { startPatience_ = patience; }
    // The update's version, as compared and as shown: what a way back
    // tells afterwards.
    void setVersion(QString version, QString displayVersion)
    {
        version_ = std::move(version);
        displayVersion_ = std::move(displayVersion);
    }

    // Removes the staging folder: the user did not install.
    void discard();

    // Switches the installation to the staged version in one rename, keeping
    // the previous one beside it, and starts the finisher: it waits for this
    // process to end, starts the new version, removes the previous one once
    // the new one has started and goes back to it when it does not start.
    // A marker beside the installation, written before the switch, lets
    // the next start go back when nothing confirms or undoes it. The caller
    // quits next. Blocks (it flushes the disk): run it on a worker thread.
    // Throws UpdateInstallError: the installation is then unchanged and the
    // staging folder removed, or, when the way back failed too, the previous
    // version is kept beside it for the next start to put back.
    void switchAndRelaunch();

private:
    QString installationRoot_;
    QString folder_;
    std::chrono::milliseconds startPatience_{std::chrono::seconds(60)};
    QString version_;
    QString displayVersion_;
};

// The installation of this program: the folder that `cmake --install`
// installed it into (or a release archive was unpacked into).
class UpdateInstallation {
public:
    // The installation the running program belongs to, or why it cannot be
    // updated in place.
    static std::variant<UpdateInstallation, UpdateInstallRefusal> current();
    // The installation that holds `executablePath`.
    static std::variant<UpdateInstallation, UpdateInstallRefusal> containing(const QString& executablePath);

    const QString& root() const { return root_; }

    // Unpacks the verified bytes of the release archive of `version` into a
    // staging folder beside the installation. The version the archive holds
    // (its top folder's name and its manifest's version) must be `version`,
    // and `version` above `runningVersion`. Blocks: run it on a worker
    // thread. `cancelled` is polled between entries. Throws
    // UpdateInstallError; nothing staged is left then.
    StagedUpdate stage(QByteArrayView archive, const UpdateVersion& version, const UpdateVersion& runningVersion,
                       const std::function<bool()>& cancelled) const;

    // Removes the staging folders earlier updates left beside the
    // installation (a killed unpacking, a tree set aside); nothing while a
    // switch waits to be confirmed. Blocks: run it on a worker thread.
    void removeLeftovers() const;

private:
    explicit UpdateInstallation(QString root) : root_(std::move(root)) {}

    QString root_;
};

// Renames `folder`, beside the installation `root`, to a staging folder's
// name, for removeLeftovers() to remove off the start's path. False when it
// cannot.
bool setAsideForRemoval(const QString& root, const QString& folder);

// When this launch is the finisher started by switchAndRelaunch(), runs it
// and answers its exit status; nothing otherwise. Called first in main().
std::optional<int> runUpdateFinisherIfAsked(int argc, char** argv);

// Tells a waiting finisher that this version has started (its tray shows),
// so the previous version may go. Nothing when no finisher waits.
void reportUpdatedVersionStarted();

}  // namespace Platform

#include "UpdateInstallation.h"

#include <QCoreApplication>

namespace Platform {

QString UpdateInstallError::describe() const
{
    return QStringLiteral("UpdateInstallError: ") + reason_;
}

void StagedUpdate::discard() {}

void StagedUpdate::switchAndRelaunch()
{
    throw UpdateInstallError(UpdateInstallError::Kind::switchFailed, QStringLiteral("Installing updates is not built yet."));
}

std::variant<UpdateInstallation, UpdateInstallRefusal> UpdateInstallation::current()
{
    return containing(QCoreApplication::applicationFilePath());
}

std::variant<UpdateInstallation, UpdateInstallRefusal> UpdateInstallation::containing(const QString& executablePath)
{
    return UpdateInstallRefusal{UpdateInstallRefusal::Reason::notInstalled,
                                executablePath + QStringLiteral(" is not an installation this program can update.")};
}

StagedUpdate UpdateInstallation::stage(const QString&, const std::function<bool()>&) const
{
    throw UpdateInstallError(UpdateInstallError::Kind::other, QStringLiteral("Installing updates is not built yet."));
}

std::optional<int> runUpdateFinisherIfAsked(int, char**) { return std::nullopt; }

void reportUpdatedVersionStarted() {}

}  // namespace Platform

/*
 * Builds signed releases from archive files and keeps a feed's list sorted by parsed version. The
 * version text is checked before a release is made, and addLocalRelease relies on that check.
 */
#include "LocalRelease.h"

#include "ReleaseSigningKey.h"

#include "Platform/Updates/UpdateVersion.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace ZarnTesting {

namespace {
Platform::UpdateVersion versionOf(const LocalRelease& release)
{
    // Dereferences the parse result unchecked, so the version must already have parsed, as
    // signedLocalRelease ensures.
    return *Platform::UpdateVersion::parse(release.version);
}
}  // namespace

LocalRelease signedLocalRelease(const QString& path, const QString& version, QString releaseNotes,
                                const ReleaseSigningKey& key)
{
    if (!Platform::UpdateVersion::parse(version)) throw std::runtime_error(version.toStdString() + " is not a version");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the release archive " + path.toStdString());
    LocalRelease release{
        .version = version,
        .releaseNotes = std::move(releaseNotes),
        .fileName = QStringLiteral("zarn-%1-linux-x86_64.tar.xz").arg(version),
        .archive = file.readAll(),
    };
    // readAll returns whatever it got even after an error, so a partial read shows only in
    // error().
    if (file.error() != QFileDevice::NoError || release.archive.isEmpty())
        throw std::runtime_error("cannot read the release archive " + path.toStdString());
    release.signature = key.sign(release.archive);
    return release;
}

void addLocalRelease(LocalReleases& releases, LocalRelease release)
{
    const Platform::UpdateVersion version = versionOf(release);
    // Removing first leaves no equal version, so the first entry that is not newer is the place to
    // insert.
    releases.removeIf([&version](const LocalRelease& kept) { return versionOf(kept) == version; });
    const auto newer = [&version](const LocalRelease& kept) { return versionOf(kept) > version; };
    const auto at = std::find_if_not(releases.begin(), releases.end(), newer);
    releases.insert(at, std::move(release));
}

}  // namespace ZarnTesting

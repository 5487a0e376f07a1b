#pragma once

#include "Platform/SemanticVersion.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace Zarn {

// The release notes the program ships: a folder of its resources holding
// "index.txt" (one version a line) and one "<version>.md" Markdown file per
// version. The release list is sorted newest first and holds no version above
// the program's own, so the newest entry is never a version still to come.
class ReleaseNotes {
public:
    // The program's own notes (":/ZarnReleaseNotes"), up to its short version;
    // read once per process.
    static const ReleaseNotes& shared();

    // The notes of `folder` (a resource path or a real folder). Lines of the
    // index that are not versions, repeated versions and versions above
    // `ceiling` are left out; without a ceiling every version stays.
    static ReleaseNotes fromFolder(const QString& folder, const std::optional<Platform::SemanticVersion>& ceiling);

    const QList<Platform::SemanticVersion>& allReleases() const { return releases_; }
    // The Markdown of a listed version; none for any other, or when its file
    // is missing or empty.
    std::optional<QString> releaseNotes(const Platform::SemanticVersion& version) const;

private:
    ReleaseNotes() = default;

    QString folder_;
    QList<Platform::SemanticVersion> releases_;
};

}  // namespace Zarn

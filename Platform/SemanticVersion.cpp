/*
 * Turns version text into numbers and identifier lists, back into text, and into an order. Parsing
 * splits off the pre-release and build parts first, then reads the three numbers; comparing looks
 * at the numbers and, only on a tie, at the pre-release lists.
 */
#include "SemanticVersion.h"

#include "VersionText.h"

#include <tuple>

namespace Platform {

// Takes its parts unchecked; only parse() holds them to the strict rules.
SemanticVersion::SemanticVersion(quint64 major, quint64 minor, quint64 patch, QStringList preRelease,
                                 QStringList buildMetadata)
    : major_(major), minor_(minor), patch_(patch), preRelease_(std::move(preRelease)),
      buildMetadata_(std::move(buildMetadata))
{
}

std::optional<SemanticVersion> SemanticVersion::parse(QStringView text)
{
    const auto parts = VersionText::split(text);
    if (!parts) return std::nullopt;
    const auto numbers = parts->core.split(u'.');
    if (numbers.size() != 3) return std::nullopt;
    const auto major = parseVersionNumber(numbers[0]);
    const auto minor = parseVersionNumber(numbers[1]);
    const auto patch = parseVersionNumber(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return SemanticVersion(*major, *minor, *patch, parts->preRelease, parts->buildMetadata);
}

QString SemanticVersion::toString() const
{
    QString text = QStringLiteral("%1.%2.%3").arg(major_).arg(minor_).arg(patch_);
    if (!preRelease_.isEmpty()) text += u'-' + preRelease_.join(u'.');
    if (!buildMetadata_.isEmpty()) text += u'+' + buildMetadata_.join(u'.');
    return text;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b)
{
    // Tuples compare from the left: 2.1.0 beats 2.0.9 at the minor number, and the patch no longer
    // counts.
    if (const auto order = std::tie(a.major_, a.minor_, a.patch_) <=> std::tie(b.major_, b.minor_, b.patch_);
        order != 0)
        return order;
    // Build metadata is left out, so 1.0.0+a and 1.0.0+b compare equal though toString() tells
    // them apart.
    return comparePreReleases(a.preRelease_, b.preRelease_);
}

QString describe(const QList<SemanticVersion>& versions)
{
    QStringList texts;
    for (const SemanticVersion& version : versions) texts << version.toString();
    return u'[' + texts.join(QStringLiteral(", ")) + u']';
}

QString describe(const std::optional<SemanticVersion>& version)
{
    return version ? QStringLiteral("Optional(%1)").arg(version->toString()) : QStringLiteral("nil");
}

}  // namespace Platform

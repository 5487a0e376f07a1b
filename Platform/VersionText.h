#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <compare>
#include <optional>

namespace Platform {

// The parts of a version text by the Semantic Versioning 2.0.0 rules, shared
// by the strict semantic version and the looser version of a release.

// "1.2.3-beta.2+sha.5" split at its first '+' and the first '-' before it,
// with the pre-release and build identifiers checked: dot-separated, none
// empty, [0-9A-Za-z-] only, no leading zero in a numeric pre-release
// identifier. `core` ("1.2.3") is not checked.
struct VersionText {
    QStringView core;
    QStringList preRelease;
    QStringList buildMetadata;

    static std::optional<VersionText> split(QStringView text);
};

// A number part: ASCII digits only, no leading zero, within 64 bits.
std::optional<quint64> parseVersionNumber(QStringView text);

// Precedence of two pre-release lists: an empty one (a release) above any
// other, then identifier by identifier (numeric ones as numbers and below
// alphanumeric ones), a shorter list below a longer one that it starts.
std::strong_ordering comparePreReleases(const QStringList& a, const QStringList& b);

}  // namespace Platform

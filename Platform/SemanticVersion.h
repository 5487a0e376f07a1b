#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

namespace Platform {

// A version by the Semantic Versioning 2.0.0 rules: MAJOR.MINOR.PATCH with
// optional pre-release identifiers ("-alpha.1") and build metadata ("+sha").
// Ordered by precedence: numbers first, then a pre-release version below the
// release, pre-release identifiers compared one by one (numeric ones as
// numbers and below alphanumeric ones, a shorter list below a longer one that
// it starts). Build metadata is printed but plays no part in the order or in
// equality.
class SemanticVersion {
public:
    SemanticVersion(quint64 major, quint64 minor, quint64 patch, QStringList preRelease = {},
                    QStringList buildMetadata = {});

    // Strict parse: no "v" prefix, no missing parts, no leading zeros in
    // numbers, identifiers of [0-9A-Za-z-] only, numbers within 64 bits.
    static std::optional<SemanticVersion> parse(QStringView text);

    quint64 major() const { return major_; }
    quint64 minor() const { return minor_; }
    quint64 patch() const { return patch_; }
    const QStringList& preRelease() const { return preRelease_; }
    const QStringList& buildMetadata() const { return buildMetadata_; }

    // "2.1.0", "1.0.0-beta.2+exp.sha.5114f85".
    QString toString() const;

    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    quint64 major_;
    quint64 minor_;
    quint64 patch_;
    QStringList preRelease_;
    QStringList buildMetadata_;
};

// "[2.3.0, 2.2.0]".
QString describe(const QList<SemanticVersion>& versions);
// "Optional(2.1.0)" or "nil", the way an optional value prints in log lines.
QString describe(const std::optional<SemanticVersion>& version);

}  // namespace Platform

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

namespace Platform {

// The version of a release as the updater compares it: one or more numeric
// parts joined by dots ("1", "1.10", "2.0.1.7"), an optional pre-release
// ("-beta.2") and optional build metadata ("+sha.5"). Missing parts count as
// zero, so 1.0 equals 1.0.0 and 1.10 is above 1.9; a pre-release is below its
// release and pre-releases compare as in Semantic Versioning. Build metadata
// plays no part in the order.
class UpdateVersion {
public:
    static constexpr qsizetype kMaximumLength = 64;

    // Nothing for a text that is not such a version (a "v" prefix, an empty
    // part, a leading zero, blanks, more than kMaximumLength characters).
    static std::optional<UpdateVersion> parse(QStringView text);

    // The text it was read from.
    const QString& text() const { return text_; }

    friend std::strong_ordering operator<=>(const UpdateVersion& a, const UpdateVersion& b);
    friend bool operator==(const UpdateVersion& a, const UpdateVersion& b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    UpdateVersion(QString text, QList<quint64> numbers, QStringList preRelease);

    QString text_;
    QList<quint64> numbers_;  // without trailing zeros
    QStringList preRelease_;
};

}  // namespace Platform

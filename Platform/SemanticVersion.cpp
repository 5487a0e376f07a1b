#include "SemanticVersion.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace Platform {

namespace {

bool isIdentifierCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-';
}

bool isDigits(QStringView text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// A number part: digits only, no leading zero, within 64 bits.
std::optional<quint64> parseNumber(QStringView text)
{
    if (!isDigits(text) || (text.size() > 1 && text.front() == u'0')) return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        const quint64 digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated identifiers, none empty. Pre-release numbers take no leading
// zero; build metadata may ("+001").
std::optional<QStringList> parseIdentifiers(QStringView text, bool isPreRelease)
{
    QStringList identifiers;
    for (QStringView part : text.split(u'.')) {
        if (part.isEmpty()) return std::nullopt;
        for (QChar c : part)
            if (!isIdentifierCharacter(c)) return std::nullopt;
        if (isPreRelease && isDigits(part) && part.size() > 1 && part.front() == u'0') return std::nullopt;
        identifiers << part.toString();
    }
    return identifiers;
}

// Numeric identifiers carry no leading zeros, so the longer one is larger and
// equal lengths compare as text; no size limit applies.
std::strong_ordering compareIdentifiers(const QString& a, const QString& b)
{
    const bool aNumeric = isDigits(a);
    const bool bNumeric = isDigits(b);
    if (aNumeric && bNumeric) {
        if (a.size() != b.size()) return a.size() <=> b.size();
        return QString::compare(a, b) <=> 0;
    }
    if (aNumeric != bNumeric) return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // ASCII only, so UTF-16 order is ASCII order.
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0;
}

}  // namespace

SemanticVersion::SemanticVersion(quint64 major, quint64 minor, quint64 patch, QStringList preRelease,
                                 QStringList buildMetadata)
    : major_(major), minor_(minor), patch_(patch), preRelease_(std::move(preRelease)),
      buildMetadata_(std::move(buildMetadata))
{
}

std::optional<SemanticVersion> SemanticVersion::parse(QStringView text)
{
    QStringView rest = text;
    QStringList build;
    if (const qsizetype plus = rest.indexOf(u'+'); plus >= 0) {
        const auto identifiers = parseIdentifiers(rest.mid(plus + 1), false);
        if (!identifiers) return std::nullopt;
        build = *identifiers;
        rest = rest.left(plus);
    }
    QStringList preRelease;
    if (const qsizetype dash = rest.indexOf(u'-'); dash >= 0) {
        const auto identifiers = parseIdentifiers(rest.mid(dash + 1), true);
        if (!identifiers) return std::nullopt;
        preRelease = *identifiers;
        rest = rest.left(dash);
    }
    const auto parts = rest.split(u'.');
    if (parts.size() != 3) return std::nullopt;
    const auto major = parseNumber(parts[0]);
    const auto minor = parseNumber(parts[1]);
    const auto patch = parseNumber(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return SemanticVersion(*major, *minor, *patch, preRelease, build);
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
    if (const auto order = std::tie(a.major_, a.minor_, a.patch_) <=> std::tie(b.major_, b.minor_, b.patch_);
        order != 0)
        return order;
    // A release ranks above its pre-releases.
    if (a.preRelease_.isEmpty() != b.preRelease_.isEmpty())
        return a.preRelease_.isEmpty() ? std::strong_ordering::greater : std::strong_ordering::less;
    const qsizetype common = std::min(a.preRelease_.size(), b.preRelease_.size());
    for (qsizetype i = 0; i < common; ++i)
        if (const auto order = compareIdentifiers(a.preRelease_[i], b.preRelease_[i]); order != 0) return order;
    return a.preRelease_.size() <=> b.preRelease_.size();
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

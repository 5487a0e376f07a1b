/*
 * Takes a version text apart and ranks its parts. split() cuts the build metadata and then the
 * pre-release list off the end, checks both through parseIdentifiers() and leaves the core as it
 * stands. comparePreReleases() relies on that checking, since compareIdentifiers() orders numbers
 * correctly only when they have no leading zeros. Nothing here keeps state, and a text that breaks
 * the rules gives nullopt.
 */
#include "VersionText.h"

#include <algorithm>
#include <limits>

namespace Platform {

namespace {

bool isIdentifierCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-';
}

// Empty text is not a number, so parseVersionNumber() refuses "" instead of reading it as 0.
bool isDigits(QStringView text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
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
        // "0" passes and "01" does not; "0a" passes too, because it is not all digits.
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
        // "2" against "11" is decided here by length, 1 below 2, where a text comparison would put
        // "11" first.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return QString::compare(a, b) <=> 0;
    }
    if (aNumeric != bNumeric) return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // ASCII only, so UTF-16 order is ASCII order.
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0;
}

}  // namespace

std::optional<VersionText> VersionText::split(QStringView text)
{
    VersionText parts;
    QStringView rest = text;
    // The plus is looked for first because build metadata may contain dashes: in "1.0.0+a-b" the
    // dash belongs to the metadata and there is no pre-release.
    if (const qsizetype plus = rest.indexOf(u'+'); plus >= 0) {
        const auto identifiers = parseIdentifiers(rest.mid(plus + 1), false);
        if (!identifiers) return std::nullopt;
        parts.buildMetadata = *identifiers;
        rest = rest.left(plus);
    }
    if (const qsizetype dash = rest.indexOf(u'-'); dash >= 0) {
        const auto identifiers = parseIdentifiers(rest.mid(dash + 1), true);
        if (!identifiers) return std::nullopt;
        parts.preRelease = *identifiers;
        rest = rest.left(dash);
    }
    // A view into the caller's text, which must outlive it; the identifiers are copies.
    parts.core = rest;
    return parts;
}

std::optional<quint64> parseVersionNumber(QStringView text)
{
    if (!isDigits(text) || (text.size() > 1 && text.front() == u'0')) return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        const quint64 digit = c.unicode() - u'0';
        // Tested before multiplying, so nothing wraps. With 1844674407370955161 read so far, a
        // final 5 gives exactly the 64-bit maximum and passes; for a final 6 the bound drops to
        // 1844674407370955160 and the text is refused.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::strong_ordering comparePreReleases(const QStringList& a, const QStringList& b)
{
    // A release ranks above its pre-releases.
    if (a.isEmpty() != b.isEmpty()) return a.isEmpty() ? std::strong_ordering::greater : std::strong_ordering::less;
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i)
        if (const auto order = compareIdentifiers(a[i], b[i]); order != 0) return order;
    return a.size() <=> b.size();
}

}  // namespace Platform

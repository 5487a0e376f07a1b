/*
 * Reads a folder's index into a sorted version list and fetches a version's Markdown from the same
 * folder on request. Only the list is held in memory; the texts are read from their files each
 * time. A file that cannot be opened shows up as an empty list or as no text, not as an error to
 * the caller.
 */
#include "ReleaseNotes.h"

#include "Velmora/AppEnv.h"
#include "ZarnKit/Logging.h"

#include <QFile>

#include <algorithm>

namespace Zarn {

using Platform::SemanticVersion;

namespace {
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}
}  // namespace

const ReleaseNotes& ReleaseNotes::shared()
{
    // A short version that does not parse yields no ceiling, so the whole index is then kept.
    static const ReleaseNotes notes =
        fromFolder(QStringLiteral(":/ZarnReleaseNotes"), SemanticVersion::parse(Velmora::AppEnv::shortVersion()));
    return notes;
}

ReleaseNotes ReleaseNotes::fromFolder(const QString& folder, const std::optional<SemanticVersion>& ceiling)
{
    ReleaseNotes notes;
    notes.folder_ = folder;
    const auto index = readText(folder + QStringLiteral("/index.txt"));
    if (!index) {
        ZarnKit::clog(ZarnKit::LogLevel::warn, [&] { return QStringLiteral("No release notes index in ") + folder; });
        return notes;
    }
    for (const QString& line : index->split(u'\n')) {
        // Trimming also drops the carriage return of Windows line ends, and the empty piece after
        // a final newline is skipped without a warning.
        const QString text = line.trimmed();
        if (text.isEmpty()) continue;
        const auto version = SemanticVersion::parse(text);
        if (!version) {
            ZarnKit::clog(ZarnKit::LogLevel::warn, [&] { return QStringLiteral("Not a release version: ") + text; });
            continue;
        }
        if (ceiling && *version > *ceiling) continue;
        if (notes.releases_.contains(*version)) continue;
        notes.releases_ << *version;
    }
    std::stable_sort(notes.releases_.begin(), notes.releases_.end(), std::greater<>());
    return notes;
}

std::optional<QString> ReleaseNotes::releaseNotes(const SemanticVersion& version) const
{
    // Only listed versions are looked up, so a file for a version above the ceiling stays hidden
    // even when it exists. The file name comes from the parsed version's own text, not from the
    // index line.
    const auto listed = std::find(releases_.begin(), releases_.end(), version);
    if (listed == releases_.end()) return std::nullopt;
    auto text = readText(folder_ + u'/' + listed->toString() + QStringLiteral(".md"));
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

}  // namespace Zarn

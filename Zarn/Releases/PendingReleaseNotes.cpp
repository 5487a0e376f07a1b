/*
 * Decides which release versions are still unseen by comparing the program's version with a mark
 * kept in the settings. Loading only reads that mark; setReleaseNotesShown moves it, after which a
 * load over the same releases comes back empty. Both do nothing further when the program's own
 * version cannot be parsed.
 */
#include "PendingReleaseNotes.h"

#include "Velmora/AppEnv.h"
#include "Velmora/PersistStore.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/SettingsEntries.h"

#include <algorithm>

namespace Zarn {

using Platform::SemanticVersion;
using ZarnKit::LogLevel;

namespace {

constexpr qsizetype kMaximumCandidates = 10;

std::optional<SemanticVersion> currentVersion(const QString& shortVersion)
{
    auto version = SemanticVersion::parse(shortVersion);
    if (!version)
        ZarnKit::clogAssertFail(QStringLiteral("The short version is not a semantic version: ") + shortVersion);
    return version;
}

}  // namespace

std::optional<SemanticVersion> lastReleaseNotesVersion()
{
    const QVariant stored = Velmora::PersistStore::get(ZarnKit::ZarnUserSettingsEntry::lastMacReleaseNotesVersion);
    // The type is checked first because toString() would also turn a stored number into text that
    // might parse. An entry never stored fails the same check.
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    return SemanticVersion::parse(stored.toString());
}

QList<SemanticVersion> loadPendingReleaseNotes(const QList<SemanticVersion>& releases)
{
    ZarnKit::clog(LogLevel::info, QStringLiteral("Loading pending release notes"));
    const auto current = currentVersion(Velmora::AppEnv::shortVersion());
    if (!current) return {};
    ZarnKit::clog(LogLevel::info, [&] { return QStringLiteral("Current version: ") + current->toString(); });

    const auto last = lastReleaseNotesVersion();
    ZarnKit::clog(LogLevel::info, [&] { return QStringLiteral("lastReleaseNotesVersion: ") + Platform::describe(last); });
    // Covers a repeated start of the same version and a step back to an older one: with 3.2.0
    // stored, both 3.2.0 and 3.1.0 stop here.
    if (last && !(*last < *current)) return {};

    QList<SemanticVersion> pending;
    for (const SemanticVersion& version : releases) {
        // The limit counts versions that passed the test below and acts before the seen ones are
        // removed. With 5.12.0 running, 5.3.0 stored and releases 5.12.0 down to 5.1.0, the loop
        // keeps 5.12.0 to 5.3.0, and the removal leaves nine. Because it cuts in list order,
        // `releases` should come newest first.
        if (pending.size() == kMaximumCandidates) break;
        if (version <= *current && version.major() == current->major()) pending << version;
    }
    std::stable_sort(pending.begin(), pending.end(), std::greater<>());
    if (last) pending.removeIf([&](const SemanticVersion& version) { return !(version > *last); });

    ZarnKit::clog(LogLevel::info, [&] { return QStringLiteral("Pending release notes: ") + Platform::describe(pending); });
    return pending;
}

void setReleaseNotesShown(const QList<SemanticVersion>& releases)
{
    ZarnKit::clog(LogLevel::info, QStringLiteral("Set release notes shown"));
    const QString shortVersion = Velmora::AppEnv::shortVersion();
    if (!currentVersion(shortVersion)) return;
    // Takes the maximum, not the first entry, so the order of the list does not matter. If the
    // newest release is 5.1.0 while 5.2.0 runs, 5.1.0 is stored; the next load passes the early
    // return but then removes everything up to 5.1.0.
    const QString value =
        releases.isEmpty() ? shortVersion : std::ranges::max(releases).toString();
    Velmora::PersistStore::set(ZarnKit::ZarnUserSettingsEntry::lastMacReleaseNotesVersion, value);
}

}  // namespace Zarn

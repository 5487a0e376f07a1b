/*
 * Names the environment settings and ties each to the text it is stored under. One table serves
 * toRaw() and fromRaw(), and the traits specialization offers both to code written against
 * PersistStoreEntryTraits, together with a prefix for this group.
 */
#pragma once

#include "PersistStoreEntry.h"

#include "Platform/RawEnum.h"

namespace Velmora {

enum class EnvSettingsEntry {
    envVersion,
    uuid,
    installVersion,
    installBuild,
    installEnv,
    installTimestamp,
    lastVersion,
    lastBuild,
    lastEnv,
    lastTimestamp,
    language,
};

// Each text is spelled out, so an enumerator can be renamed without touching its key, while
// changing a text would leave values stored under the old one unfound. A new enumerator needs a
// pair here.
inline constexpr auto kEnvSettingsEntryRawValues = Platform::makeRawValueTable<EnvSettingsEntry>(
    std::pair{EnvSettingsEntry::envVersion, "envVersion"}, std::pair{EnvSettingsEntry::uuid, "uuid"},
    std::pair{EnvSettingsEntry::installVersion, "installVersion"},
    std::pair{EnvSettingsEntry::installBuild, "installBuild"}, std::pair{EnvSettingsEntry::installEnv, "installEnv"},
    std::pair{EnvSettingsEntry::installTimestamp, "installTimestamp"},
    std::pair{EnvSettingsEntry::lastVersion, "lastVersion"}, std::pair{EnvSettingsEntry::lastBuild, "lastBuild"},
    std::pair{EnvSettingsEntry::lastEnv, "lastEnv"}, std::pair{EnvSettingsEntry::lastTimestamp, "lastTimestamp"},
    std::pair{EnvSettingsEntry::language, "language"});

inline QString toRaw(EnvSettingsEntry entry) { return kEnvSettingsEntryRawValues.toRaw(entry); }

template <>
struct PersistStoreEntryTraits<EnvSettingsEntry> {
    static QString prefix() { return QStringLiteral("$env_"); }
    // Without the prefix, which prefix() supplies separately.
    static QString key(EnvSettingsEntry entry) { return toRaw(entry); }
    static std::optional<EnvSettingsEntry> fromRaw(QStringView raw) { return kEnvSettingsEntryRawValues.fromRaw(raw); }
};

}  // namespace Velmora

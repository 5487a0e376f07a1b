/*
 * Converts the run-time settings between JSON and a record of optional fields, and builds the
 * settings in force before a fetch. One key table names the fields, and decoding, encoding and the
 * debug text all take their names from it. A new field therefore needs an enum case, a table entry
 * and a line each in fromJson, toJson and describe; the defaulted equality picks it up by itself.
 */
#include "RemoteConfig.h"

#include "ZarnKit/DebugDescription.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/Onboarding/OnboardingFlowConfig.h"

#include "Platform/BuildSettings.h"

namespace ZarnKit {

namespace {
using Key = RemoteConfig::CodingKeys;

// These texts are the wire names, showInpiration included as spelled. Changing one changes
// reading, writing and the debug text together, and JSON that still carries the former text no
// longer fills the field.
constexpr auto kKeys = Platform::makeRawValueTable<Key>(
    std::pair{Key::reviewBuild, "reviewBuild"}, std::pair{Key::todayShortcuts, "todayShortcuts"},
    std::pair{Key::randomShortcuts, "randomShortcuts"}, std::pair{Key::helperShortcuts, "helperShortcuts"},
    std::pair{Key::progressShortcuts, "progressShortcuts"}, std::pair{Key::notification, "notification"},
    std::pair{Key::showInpiration, "showInpiration"}, std::pair{Key::apiBaseUrl, "apiBaseUrl"},
    std::pair{Key::onboardingPreviewShare, "onboardingPreviewShare"},
    std::pair{Key::onboardingConfigID, "onboardingConfigID"}, std::pair{Key::onboardingIntents, "onboardingIntents"},
    std::pair{Key::onboardingCollections, "onboardingCollections"},
    std::pair{Key::onboardingDesignWeights, "onboardingDesignWeights"});

// Fields not assigned here stay empty, so notification, apiBaseUrl and the onboarding settings are
// absent from the standard configuration, and code that reads them from it must cope with no
// value.
RemoteConfig makeStandard()
{
    RemoteConfig config;
    config.reviewBuild = -1;
    config.todayShortcuts = Platform::BuildSettings::todayShortcutsLink();
    config.randomShortcuts = Platform::BuildSettings::randomShortcutsLink();
    config.helperShortcuts = Platform::BuildSettings::helperShortcutsLink();
    config.progressShortcuts = Platform::BuildSettings::progressShortcutsLink();
    config.showInpiration = false;
    return config;
}
}  // namespace

std::optional<RemoteConfig::CodingKeys> RemoteConfig::codingKey(QStringView name) { return kKeys.fromRaw(name); }

QString RemoteConfig::jsonKey(CodingKeys key) { return kKeys.toRaw(key); }

const RemoteConfig& RemoteConfig::standard()
{
    // Built on the first call and shared afterwards, so the build settings are read once.
    // Initialisation of a local static is thread-safe, and the returned reference stays valid
    // until the program's static objects are destroyed.
    static const RemoteConfig config = makeStandard();
    return config;
}

OnboardingFlowConfig RemoteConfig::onboardingFlow() const
{
    // Only the id, intents and collections go into the flow; onboardingPreviewShare and
    // onboardingDesignWeights are left behind and have to be read from this record.
    return OnboardingFlowConfig(onboardingConfigID, onboardingIntents, onboardingCollections);
}

RemoteConfig RemoteConfig::fromJson(const Platform::Json::Reader& reader)
{
    // A missing key leaves its field empty and is no error: {"reviewBuild":7} gives reviewBuild 7
    // and twelve empty fields. The notification, if sent, is a nested record with required keys of
    // its own.
    RemoteConfig c;
    c.reviewBuild = reader.optional<qint64>(jsonKey(Key::reviewBuild));
    c.todayShortcuts = reader.optional<QString>(jsonKey(Key::todayShortcuts));
    c.randomShortcuts = reader.optional<QString>(jsonKey(Key::randomShortcuts));
    c.helperShortcuts = reader.optional<QString>(jsonKey(Key::helperShortcuts));
    c.progressShortcuts = reader.optional<QString>(jsonKey(Key::progressShortcuts));
    c.notification = reader.optional<RemoteNotification>(jsonKey(Key::notification));
    c.showInpiration = reader.optional<bool>(jsonKey(Key::showInpiration));
    c.apiBaseUrl = reader.optional<QString>(jsonKey(Key::apiBaseUrl));
    c.onboardingPreviewShare = reader.optional<double>(jsonKey(Key::onboardingPreviewShare));
    c.onboardingConfigID = reader.optional<QString>(jsonKey(Key::onboardingConfigID));
    c.onboardingIntents = reader.optional<QList<QString>>(jsonKey(Key::onboardingIntents));
    c.onboardingCollections = reader.optional<QMap<QString, QString>>(jsonKey(Key::onboardingCollections));
    c.onboardingDesignWeights = reader.optional<QMap<QString, double>>(jsonKey(Key::onboardingDesignWeights));
    return c;
}

QJsonObject RemoteConfig::toJson() const
{
    return Platform::Json::Writer()
        .set(jsonKey(Key::reviewBuild), reviewBuild)
        .set(jsonKey(Key::todayShortcuts), todayShortcuts)
        .set(jsonKey(Key::randomShortcuts), randomShortcuts)
        .set(jsonKey(Key::helperShortcuts), helperShortcuts)
        .set(jsonKey(Key::progressShortcuts), progressShortcuts)
        .set(jsonKey(Key::notification), notification)
        .set(jsonKey(Key::showInpiration), showInpiration)
        .set(jsonKey(Key::apiBaseUrl), apiBaseUrl)
        .set(jsonKey(Key::onboardingPreviewShare), onboardingPreviewShare)
        .set(jsonKey(Key::onboardingConfigID), onboardingConfigID)
        .set(jsonKey(Key::onboardingIntents), onboardingIntents)
        .set(jsonKey(Key::onboardingCollections), onboardingCollections)
        .set(jsonKey(Key::onboardingDesignWeights), onboardingDesignWeights)
        .object();
}

// The namespace qualifier is needed: unqualified, the name would find this member, which takes no
// argument, and hide the free helper. The same holds for fromJSONData below.
QByteArray RemoteConfig::toJSONData() const { return ZarnKit::toJSONData(*this); }

RemoteConfig RemoteConfig::fromJSONData(const QByteArray& data) { return ZarnKit::fromJSONData<RemoteConfig>(data); }

QString RemoteConfig::describe() const
{
    using DebugDescription::describe;
    // The using declaration above lets describe(reviewBuild) reach the DebugDescription overloads;
    // without it, lookup would stop at this class's own describe(), which takes no argument.
    return DebugDescription::record(
        QStringLiteral("RemoteConfig"),
        {{jsonKey(Key::reviewBuild), describe(reviewBuild)},
         {jsonKey(Key::todayShortcuts), describe(todayShortcuts)},
         {jsonKey(Key::randomShortcuts), describe(randomShortcuts)},
         {jsonKey(Key::helperShortcuts), describe(helperShortcuts)},
         {jsonKey(Key::progressShortcuts), describe(progressShortcuts)},
         {jsonKey(Key::notification), describe(notification)},
         {jsonKey(Key::showInpiration), describe(showInpiration)},
         {jsonKey(Key::apiBaseUrl), describe(apiBaseUrl)},
         {jsonKey(Key::onboardingPreviewShare), describe(onboardingPreviewShare)},
         {jsonKey(Key::onboardingConfigID), describe(onboardingConfigID)},
         {jsonKey(Key::onboardingIntents), describe(onboardingIntents)},
         {jsonKey(Key::onboardingCollections), describe(onboardingCollections)},
         {jsonKey(Key::onboardingDesignWeights), describe(onboardingDesignWeights)}});
}

}  // namespace ZarnKit

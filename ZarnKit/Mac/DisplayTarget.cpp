/*
 * Gives a display target its title, its JSON form and its hash. Each function branches on which
 * alternative the variant holds, and only a single display carries a payload. The JSON functions
 * share the key constants, so what toJson writes has the one key fromJson demands.
 */
#include "DisplayTarget.h"

#include "Platform/HashCombine.h"

#include <QCoreApplication>

namespace ZarnKit {

namespace {
// Renaming a key makes JSON written earlier fail to decode, since fromJson then finds none.
const QString kAllDisplays = QStringLiteral("allDisplays");
const QString kMainDisplay = QStringLiteral("mainDisplay");
const QString kDisplay = QStringLiteral("display");
}  // namespace

QString DisplayTarget::title() const
{
    if (isAllDisplays()) {
        //: Display choice: set the wallpaper on every display
        return QCoreApplication::translate("DisplayTarget", "All Displays");
    }
    if (isMainDisplay()) {
        //: Display choice: set the wallpaper on the primary display only
        return QCoreApplication::translate("DisplayTarget", "Main Display");
    }
    // Only a single display gets here, so the payload is non-null; a fourth alternative would need
    // its own branch above.
    return displayPayload()->name;
}

DisplayTarget DisplayTarget::fromJson(const Platform::Json::Reader& reader)
{
    // Present keys count, null values included; other keys are ignored.
    const QJsonObject& object = reader.object();
    // For example, "allDisplays" beside a null "display" counts 2 and throws.
    const int found = int(object.contains(kAllDisplays)) + int(object.contains(kMainDisplay)) + int(object.contains(kDisplay));
    if (found != 1)
        throw Platform::Json::DecodingError(reader.path(), QStringLiteral("Invalid number of keys found, expected one."));

    if (object.contains(kAllDisplays)) {
        Platform::Json::Codec<QJsonObject>::read(object.value(kAllDisplays), Platform::Json::childPath(reader.path(), kAllDisplays));
        return allDisplays();
    }
    if (object.contains(kMainDisplay)) {
        Platform::Json::Codec<QJsonObject>::read(object.value(kMainDisplay), Platform::Json::childPath(reader.path(), kMainDisplay));
        return mainDisplay();
    }
    const Platform::Json::Reader payload(reader.required<QJsonObject>(kDisplay), Platform::Json::childPath(reader.path(), kDisplay));
    return display(payload.required<QString>(QStringLiteral("id")), payload.required<QString>(QStringLiteral("name")));
}

QJsonObject DisplayTarget::toJson() const
{
    if (isAllDisplays()) return {{kAllDisplays, QJsonObject()}};
    if (isMainDisplay()) return {{kMainDisplay, QJsonObject()}};
    const Display& payload = *displayPayload();
    return {{kDisplay, QJsonObject{{QStringLiteral("id"), payload.id}, {QStringLiteral("name"), payload.name}}}};
}

size_t qHash(const DisplayTarget& target, size_t seed)
{
    // The index (0, 1 or 2) separates all displays from the main one, which have no payload to mix
    // in.
    seed = Platform::HashCombine::value(seed, target.value().index());
    if (const auto* payload = target.displayPayload()) {
        seed = Platform::HashCombine::value(seed, payload->id);
        // Equality compares names too, so one id under two names makes two different keys.
        seed = Platform::HashCombine::value(seed, payload->name);
    }
    return seed;
}

}  // namespace ZarnKit

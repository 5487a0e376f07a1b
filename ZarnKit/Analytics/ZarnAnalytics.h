/*
 * Declares the usage events as static functions, together with the types that say where an action
 * came from. An event function turns its arguments into a map from text to text and hands it to
 * trackEvent, so numbers, flags and enum cases travel as strings. The origin types supply two of
 * those properties, a fixed name for the case and an optional detail. Call setup first, since
 * events tracked before the service is configured are lost.
 */
#pragma once

#include "ZarnKit/Mac/DisplayTarget.h"
#include "ZarnKit/Mac/WallpaperRotationInterval.h"
#include "ZarnKit/Mac/WallpaperSource.h"

#include "Platform/RawEnum.h"

#include <QMap>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace ZarnKit {

// Usage events. Every event leaves through `trackEvent`, which adds the
// user's onboarding attribution; the named functions build their properties.
class ZarnAnalytics {
public:
    // Everything here is static and the state lives in the shared service, so there is nothing to
    // construct.
    ZarnAnalytics() = delete;

    using Properties = QMap<QString, QString>;

    // Where a wallpaper's detail view was opened from.
    struct ViewWallpaperFrom {
        // Each alternative is a type of its own, even where the payload is the same single text.
        // The variant compares the alternative before the payload, so Tags with id "5" and
        // CollectionDetail with id "5" are unequal.
        struct Tags { QString id; friend bool operator==(const Tags&, const Tags&) = default; };
        // The source may be unknown; the origin is then reported without a detail.
        struct Url { std::optional<QString> source; friend bool operator==(const Url&, const Url&) = default; };
        struct Widget { QString kind; friend bool operator==(const Widget&, const Widget&) = default; };
        struct FeaturePromotion { QString id; friend bool operator==(const FeaturePromotion&, const FeaturePromotion&) = default; };
        struct Shortcut { QString kind; friend bool operator==(const Shortcut&, const Shortcut&) = default; };
        struct CollectionDetail { QString id; friend bool operator==(const CollectionDetail&, const CollectionDetail&) = default; };
        struct Onboarding { QString intent; friend bool operator==(const Onboarding&, const Onboarding&) = default; };
        // The origins that carry no payload share one alternative. They are told apart by their
        // raw texts, as their variant index is the same.
        enum class Simple { random, randomHistory, today, favorites, explore, search };

        // Tags comes first, so a default-constructed origin is Tags with an empty id. The position
        // of an alternative goes into the hash, but not into the events.
        std::variant<Tags, Url, Widget, FeaturePromotion, Shortcut, CollectionDetail, Onboarding, Simple> value;

        // The fixed name of the case, sent as "from".
        QString from() const;
        // The payload of the case, sent as "from_detail"; empty for the Simple cases and for a Url
        // without a source.
        std::optional<QString> fromDetail() const;
        friend bool operator==(const ViewWallpaperFrom&, const ViewWallpaperFrom&) = default;
    };

    // Where a tag's detail view was opened from, built like ViewWallpaperFrom but with two cases
    // only.
    struct ViewTagDetailFrom {
        struct Tags { QString placement; friend bool operator==(const Tags&, const Tags&) = default; };
        struct Url { std::optional<QString> source; friend bool operator==(const Url&, const Url&) = default; };
        std::variant<Tags, Url> value;

        QString from() const;
        std::optional<QString> fromDetail() const;
        friend bool operator==(const ViewTagDetailFrom&, const ViewTagDetailFrom&) = default;
    };

    // No payload is needed here, so a plain enum does, and events that use it have no
    // "from_detail".
    enum class ViewCollectionDetailFrom { explore, collections, urlScheme };
    enum class MacApplyOrigin { menu, app, history, detail, retry };
    enum class MacMenuAction { settings, about, quit, signIn, signOut };
    enum class MacUpdateCheckOrigin { menu, about };

    // These overloads hide the namespace's own toRaw inside the class, so member functions must
    // write ZarnKit::toRaw for a WallpaperSource.
    static QString toRaw(ViewCollectionDetailFrom from);
    static QString toRaw(MacApplyOrigin origin);
    static QString toRaw(MacMenuAction action);
    static QString toRaw(MacUpdateCheckOrigin origin);
    // The way back from a raw text to its case, through the same table as toRaw. The result is
    // optional because a text need not name a case.
    static std::optional<MacApplyOrigin> macApplyOriginFromRaw(const QString& raw);
    static std::optional<MacMenuAction> macMenuActionFromRaw(const QString& raw);
    static std::optional<MacUpdateCheckOrigin> macUpdateCheckOriginFromRaw(const QString& raw);

    // Entry and set-up.
    static void trackEvent(const QString& name, const std::optional<Properties>& properties = std::nullopt);
    static void setup();
    static void logIntentTimerStart();

    // The event catalogue.
    static void logWallpaperShortcutIntent(const QString& name, const std::optional<Properties>& metadata);
    // The reason is the caller's text and is sent uncut, unlike the events that take an exception.
    static void logWallpaperShortcutIntentFailed(const QString& name, const QString& reason,
                                                 const std::optional<Properties>& metadata);
    // Takes the number of displays that failed, so a change that reached only some of them can be
    // reported with this event.
    static void logMacAutoChange(WallpaperSource source, WallpaperRotationInterval interval, const DisplayTarget& display,
                                 int failedDisplays);
    static void logMacAutoChangeFailed(WallpaperSource source, const std::exception& error, int consecutiveFailures);
    static void logTabChange(int index);
    static void logViewWallpaper(qint64 wallpaperID, const ViewWallpaperFrom& from);
    static void logViewWallpaperFailed(qint64 wallpaperID, const QString& reason, const ViewWallpaperFrom& from);
    static void logSaveWallpaper(qint64 wallpaperID, const ViewWallpaperFrom& from, double blur, const QString& device);
    static void logSaveWallpaperFailed(qint64 wallpaperID, const QString& reason, const ViewWallpaperFrom& from);
    static void logFavoriteWallpaper(qint64 wallpaperID, bool isFavorite);
    static void logOpenTagDetailLink(qint64 tagID, const QString& link, const ViewTagDetailFrom& from);
    static void logOpenCollectionDetailLink(const QString& collectionID, const QString& link, ViewCollectionDetailFrom from);
    // The id is optional in all three shortcut events, and its property is left out when there is
    // none.
    static void logSetWallpaperShortcut(const QString& placement, const std::optional<QString>& id, const QString& blur);
    static void logSetWallpaperShortcutSucceeded(const QString& placement, const std::optional<QString>& id,
                                                 const QString& blur);
    static void logSetWallpaperShortcutFailed(const QString& placement, const std::optional<QString>& id,
                                              const QString& reason, const QString& blur);
    static void logTapNotification(const QString& id, const QString& placement);
    static void logRandomManually();
    static void logRandomShake();
    static void logRandomButton();
    static void logRandomFailed();
    static void logLoadMoreWallpapers();
    static void logLoadWallpapersFailed(bool isMore);
    static void logFollowWeibo();
    static void logMoreFAQ();
    static void logMoreRate();
    static void logMoreFeedback();
    static void logMoreDebugGesture();
    static void logReviewBannerRate();
    static void logReviewBannerFeedback();
    // Without a source the event reports "wallpaper" in its place, so the property is there either
    // way.
    static void logMacSetWallpaper(std::optional<WallpaperSource> source, MacApplyOrigin from, const DisplayTarget& display,
                                   int failedDisplays);
    static void logMacSetWallpaperFailed(std::optional<WallpaperSource> source, MacApplyOrigin from,
                                         const std::exception& error);
    static void logMacAutomationEnabled(bool enabled);
    static void logMacAutomationSource(WallpaperSource source);
    static void logMacAutomationInterval(WallpaperRotationInterval interval);
    static void logMacAutomationDisplay(const DisplayTarget& display);
    static void logMacMenuAction(MacMenuAction action);
    static void logMacCheckForUpdates(MacUpdateCheckOrigin from);
    static void logMacLaunchAtLogin(bool enabled);
    static void logMacLanguage(const QString& language);
    static void logMacClearRandomHistory();

    // Value texts shared by the events.
    static QString errorText(const std::exception& error);
    // Gives only the kind of target, never which display was chosen.
    static QString displayText(const DisplayTarget& display);
    static QString intervalText(WallpaperRotationInterval interval);
    static QString floatingText(double value);
};

// Hashes agree with equality: the case and its payload.
size_t qHash(const ZarnAnalytics::ViewWallpaperFrom& from, size_t seed = 0);
// The seed defaults to 0, which lets Qt's containers and direct callers use the same function.
size_t qHash(const ZarnAnalytics::ViewTagDetailFrom& from, size_t seed = 0);

}  // namespace ZarnKit

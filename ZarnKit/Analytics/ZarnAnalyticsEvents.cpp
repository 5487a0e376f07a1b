// The named usage events and the texts of their values.
#include "ZarnAnalytics.h"

#include "ZarnKit/GraphemeText.h"

#include "Platform/Error.h"
#include "Platform/HashCombine.h"
#include "Platform/NumberText.h"
#include "Platform/Overloaded.h"

namespace ZarnKit {

namespace {

using Properties = ZarnAnalytics::Properties;

// The texts are the values that events report, and they need not match the enumerator names:
// urlScheme is sent as "url_scheme". Changing a text changes what is reported from then on.
constexpr auto kViewCollectionDetailFromRaw = Platform::makeRawValueTable<ZarnAnalytics::ViewCollectionDetailFrom>(
    std::pair{ZarnAnalytics::ViewCollectionDetailFrom::explore, "explore"},
    std::pair{ZarnAnalytics::ViewCollectionDetailFrom::collections, "collections"},
    std::pair{ZarnAnalytics::ViewCollectionDetailFrom::urlScheme, "url_scheme"});

// One table serves both toRaw and macApplyOriginFromRaw, so the two directions cannot drift apart.
// A case added to the enum needs its pair here.
constexpr auto kMacApplyOriginRaw = Platform::makeRawValueTable<ZarnAnalytics::MacApplyOrigin>(
    std::pair{ZarnAnalytics::MacApplyOrigin::menu, "menu"}, std::pair{ZarnAnalytics::MacApplyOrigin::app, "app"},
    std::pair{ZarnAnalytics::MacApplyOrigin::history, "history"}, std::pair{ZarnAnalytics::MacApplyOrigin::detail, "detail"},
    std::pair{ZarnAnalytics::MacApplyOrigin::retry, "retry"});

// Names of two words are written with an underscore, so signIn is sent as "sign_in" and has to be
// read back in that form.
constexpr auto kMacMenuActionRaw = Platform::makeRawValueTable<ZarnAnalytics::MacMenuAction>(
    std::pair{ZarnAnalytics::MacMenuAction::settings, "settings"}, std::pair{ZarnAnalytics::MacMenuAction::about, "about"},
    std::pair{ZarnAnalytics::MacMenuAction::quit, "quit"}, std::pair{ZarnAnalytics::MacMenuAction::signIn, "sign_in"},
    std::pair{ZarnAnalytics::MacMenuAction::signOut, "sign_out"});

constexpr auto kMacUpdateCheckOriginRaw = Platform::makeRawValueTable<ZarnAnalytics::MacUpdateCheckOrigin>(
    std::pair{ZarnAnalytics::MacUpdateCheckOrigin::menu, "menu"},
    std::pair{ZarnAnalytics::MacUpdateCheckOrigin::about, "about"});

// These texts share the "from" property with the fixed names in ViewWallpaperFrom::from(). A text
// that repeats one of those, such as "tags", would make two origins look the same in the events.
constexpr auto kSimpleViewWallpaperFromRaw = Platform::makeRawValueTable<ZarnAnalytics::ViewWallpaperFrom::Simple>(
    std::pair{ZarnAnalytics::ViewWallpaperFrom::Simple::random, "random"},
    std::pair{ZarnAnalytics::ViewWallpaperFrom::Simple::randomHistory, "random_history"},
    std::pair{ZarnAnalytics::ViewWallpaperFrom::Simple::today, "today"},
    std::pair{ZarnAnalytics::ViewWallpaperFrom::Simple::favorites, "favorites"},
    std::pair{ZarnAnalytics::ViewWallpaperFrom::Simple::explore, "explore"},
    std::pair{ZarnAnalytics::ViewWallpaperFrom::Simple::search, "search"});

// Property values are strings, so a flag is sent as a word.
QString eventBoolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Gives an absent source a text of its own, so that the Mac events built with it have a "source"
// property in either case.
QString sourceText(std::optional<WallpaperSource> source)
{
    // This is a free function, outside the class whose toRaw overloads would hide the namespace's,
    // so the plain name finds the one for WallpaperSource.
    return source ? toRaw(*source) : QStringLiteral("wallpaper");
}

// Writes an origin in the form shared by the wallpaper and tag events. A Widget of kind "small"
// gives from=widget and from_detail=small, while Simple::today gives from=today alone.
void insertOrigin(Properties& properties, const QString& from, const std::optional<QString>& detail)
{
    properties.insert(QStringLiteral("from"), from);
    // An absent detail leaves the key out altogether. A detail that is present but empty is still
    // sent, as an empty text.
    if (detail) properties.insert(QStringLiteral("from_detail"), *detail);
}

// The base of every event about a wallpaper with an origin. Wallpaper 42 opened from tag "7" gives
// id=42, from=tags and from_detail=7: "id" is the wallpaper's, and the tag's id is found only in
// the detail.
Properties wallpaperProperties(qint64 wallpaperID, const ZarnAnalytics::ViewWallpaperFrom& from)
{
    Properties properties{{QStringLiteral("id"), QString::number(wallpaperID)}};
    insertOrigin(properties, from.from(), from.fromDetail());
    return properties;
}

// Copies the extra properties over those already there. As insert replaces the value of an
// existing key, the extra ones win: a "name" in them takes the place of the event's own.
void merge(Properties& properties, const std::optional<Properties>& more)
{
    if (!more) return;
    for (auto it = more->cbegin(); it != more->cend(); ++it) properties.insert(it.key(), it.value());
}

// The failure event names its optional id "wallpaper_id", the others "id".
Properties shortcutProperties(const QString& placement, const QString& blur, const std::optional<QString>& id,
                              const QString& idKey = QStringLiteral("id"))
{
    // Placement and blur are there in every shortcut event; only the id depends on the caller.
    Properties properties{{QStringLiteral("placement"), placement}, {QStringLiteral("blur"), blur}};
    // The key is a parameter because the failure event uses another one. With id "42" the default
    // gives id=42, and the failure event gives wallpaper_id=42.
    if (id) properties.insert(idKey, *id);
    return properties;
}

// Adds the reason to the common wallpaper properties, so a failed view or save can be matched with
// its successful counterpart by the same id and origin keys.
Properties wallpaperFailureProperties(qint64 wallpaperID, const QString& reason, const ZarnAnalytics::ViewWallpaperFrom& from)
{
    Properties properties = wallpaperProperties(wallpaperID, from);
    properties.insert(QStringLiteral("reason"), reason);
    return properties;
}

}  // namespace

QString ZarnAnalytics::ViewWallpaperFrom::from() const
{
    // There is one handler for each alternative and no catch-all, so adding an alternative to the
    // variant stops the build here until it is given a name.
    return std::visit(Platform::Overloaded{
                          [](const Tags&) { return QStringLiteral("tags"); },
                          [](const Url&) { return QStringLiteral("url"); },
                          [](const Widget&) { return QStringLiteral("widget"); },
                          [](const FeaturePromotion&) { return QStringLiteral("feature_promotion"); },
                          [](const Shortcut&) { return QStringLiteral("shortcut"); },
                          [](const CollectionDetail&) { return QStringLiteral("collection_detail"); },
                          [](const Onboarding&) { return QStringLiteral("onboarding"); },
                          [](Simple simple) { return kSimpleViewWallpaperFromRaw.toRaw(simple); },
                      },
                      value);
}

// Unwraps the payload whatever its field is called: an id, a kind, an intent or a source. The url
// case hands on its own optional, so an unknown source becomes an absent detail. Each handler
// spells out the return type because std::visit needs the same one from all of them.
std::optional<QString> ZarnAnalytics::ViewWallpaperFrom::fromDetail() const
{
    return std::visit(Platform::Overloaded{
                          [](const Tags& c) -> std::optional<QString> { return c.id; },
                          [](const Url& c) -> std::optional<QString> { return c.source; },
                          [](const Widget& c) -> std::optional<QString> { return c.kind; },
                          [](const FeaturePromotion& c) -> std::optional<QString> { return c.id; },
                          [](const Shortcut& c) -> std::optional<QString> { return c.kind; },
                          [](const CollectionDetail& c) -> std::optional<QString> { return c.id; },
                          [](const Onboarding& c) -> std::optional<QString> { return c.intent; },
                          [](Simple) -> std::optional<QString> { return std::nullopt; },
                      },
                      value);
}

QString ZarnAnalytics::ViewTagDetailFrom::from() const
{
    // With two alternatives, whatever is not Tags is a Url. A third one would be reported as "url"
    // unless this test is extended.
    return std::holds_alternative<Tags>(value) ? QStringLiteral("tags") : QStringLiteral("url");
}

std::optional<QString> ZarnAnalytics::ViewTagDetailFrom::fromDetail() const
{
    if (const auto* tags = std::get_if<Tags>(&value)) return tags->placement;
    // Reached only when the variant does not hold Tags, so the Url is there. std::get throws if
    // that stops being true, as it would with a third alternative.
    return std::get<Url>(value).source;
}

namespace {
// Shared by both origin types. The name, the index and the detail together cover everything that
// equality compares, because fromDetail() returns the whole payload of each case.
size_t hashOrigin(const QString& from, const std::optional<QString>& detail, std::size_t index, size_t seed)
{
    // The name is needed besides the index: Simple::today and Simple::search both have index 7 and
    // no detail, and only their names differ.
    return Platform::HashCombine::optional(qHashMulti(seed, from, index), detail);
}
}  // namespace

size_t qHash(const ZarnAnalytics::ViewWallpaperFrom& from, size_t seed)
{
    // Goes through the texts made for the events, so an alternative added with its name and detail
    // is hashed without a change here.
    return hashOrigin(from.from(), from.fromDetail(), from.value.index(), seed);
}

size_t qHash(const ZarnAnalytics::ViewTagDetailFrom& from, size_t seed)
{
    return hashOrigin(from.from(), from.fromDetail(), from.value.index(), seed);
}

// These four only look up their tables, and the overload is chosen by the enum's type. Both menu
// cases give the text "menu", but they belong to different events.
QString ZarnAnalytics::toRaw(ViewCollectionDetailFrom from) { return kViewCollectionDetailFromRaw.toRaw(from); }
QString ZarnAnalytics::toRaw(MacApplyOrigin origin) { return kMacApplyOriginRaw.toRaw(origin); }
QString ZarnAnalytics::toRaw(MacMenuAction action) { return kMacMenuActionRaw.toRaw(action); }
QString ZarnAnalytics::toRaw(MacUpdateCheckOrigin origin) { return kMacUpdateCheckOriginRaw.toRaw(origin); }

std::optional<ZarnAnalytics::MacApplyOrigin> ZarnAnalytics::macApplyOriginFromRaw(const QString& raw)
{
    // Reads the same table as toRaw, so "retry" comes back as MacApplyOrigin::retry.
    return kMacApplyOriginRaw.fromRaw(raw);
}
std::optional<ZarnAnalytics::MacMenuAction> ZarnAnalytics::macMenuActionFromRaw(const QString& raw)
{
    return kMacMenuActionRaw.fromRaw(raw);
}
std::optional<ZarnAnalytics::MacUpdateCheckOrigin> ZarnAnalytics::macUpdateCheckOriginFromRaw(const QString& raw)
{
    return kMacUpdateCheckOriginRaw.fromRaw(raw);
}

// Turns an exception into the "reason" of an event. The description is limited to its first 100
// characters, which keeps a long message from filling the property; a shorter one goes out whole.
QString ZarnAnalytics::errorText(const std::exception& error)
{
    return prefixCharacters(Platform::describeException(error), 100);
}

QString ZarnAnalytics::displayText(const DisplayTarget& display)
{
    // The two special targets are asked for first, and whatever is left counts as "specific".
    // Which display that is does not go into the event.
    if (display.isAllDisplays()) return QStringLiteral("all");
    if (display.isMainDisplay()) return QStringLiteral("main");
    return QStringLiteral("specific");
}

// Sends the raw number of the interval in decimal digits, without a unit.
QString ZarnAnalytics::intervalText(WallpaperRotationInterval interval) { return QString::number(toRawValue(interval)); }

// Used for the blur of a saved wallpaper, which arrives as a number. The shortcut events get their
// blur as text already and do not pass through here.
QString ZarnAnalytics::floatingText(double value) { return Platform::swiftDescription(value); }

void ZarnAnalytics::logWallpaperShortcutIntent(const QString& name, const std::optional<Properties>& metadata)
{
    Properties properties{{QStringLiteral("name"), name}};
    // Merged after the name has been set, so a "name" in the metadata replaces the one passed as
    // an argument.
    merge(properties, metadata);
    trackEvent(QStringLiteral("wallpaper_shortcut_intent"), properties);
}

void ZarnAnalytics::logWallpaperShortcutIntentFailed(const QString& name, const QString& reason,
                                                     const std::optional<Properties>& metadata)
{
    // Both properties can be replaced by the metadata in the same way, so callers should keep
    // "name" and "reason" out of it unless they mean to override them.
    Properties properties{{QStringLiteral("name"), name}, {QStringLiteral("reason"), reason}};
    merge(properties, metadata);
    trackEvent(QStringLiteral("wallpaper_shortcut_intent_failed"), properties);
}

void ZarnAnalytics::logMacAutoChange(WallpaperSource source, WallpaperRotationInterval interval,
                                     const DisplayTarget& display, int failedDisplays)
{
    // The namespace has to be written out for the source: inside a member function the plain name
    // toRaw finds the class's own overloads, and none of them takes a WallpaperSource.
    trackEvent(QStringLiteral("mac_auto_change"), Properties{{QStringLiteral("source"), ZarnKit::toRaw(source)},
                                                             {QStringLiteral("interval"), intervalText(interval)},
                                                             {QStringLiteral("display"), displayText(display)},
                                                             {QStringLiteral("failed_displays"), QString::number(failedDisplays)}});
}

void ZarnAnalytics::logMacAutoChangeFailed(WallpaperSource source, const std::exception& error, int consecutiveFailures)
{
    // The count of failures in a row comes from the caller; nothing here adds it up or resets it.
    trackEvent(QStringLiteral("mac_auto_change_failed"),
               Properties{{QStringLiteral("source"), ZarnKit::toRaw(source)},
                          {QStringLiteral("reason"), errorText(error)},
                          {QStringLiteral("consecutive_failures"), QString::number(consecutiveFailures)}});
}

void ZarnAnalytics::logTabChange(int index)
{
    trackEvent(QStringLiteral("change_tab"), Properties{{QStringLiteral("index"), QString::number(index)}});
}

void ZarnAnalytics::logViewWallpaper(qint64 wallpaperID, const ViewWallpaperFrom& from)
{
    // The map goes into the optional parameter of trackEvent, which adds the onboarding
    // attribution before sending.
    trackEvent(QStringLiteral("view_wallpaper"), wallpaperProperties(wallpaperID, from));
}

void ZarnAnalytics::logViewWallpaperFailed(qint64 wallpaperID, const QString& reason, const ViewWallpaperFrom& from)
{
    trackEvent(QStringLiteral("view_wallpaper_failed"), wallpaperFailureProperties(wallpaperID, reason, from));
}

void ZarnAnalytics::logSaveWallpaper(qint64 wallpaperID, const ViewWallpaperFrom& from, double blur, const QString& device)
{
    // Starts from the same properties as a view event, so a save can be traced to the origin the
    // wallpaper was opened from, and then adds what only a save knows.
    Properties properties = wallpaperProperties(wallpaperID, from);
    properties.insert(QStringLiteral("blur"), floatingText(blur));
    properties.insert(QStringLiteral("device"), device);
    trackEvent(QStringLiteral("save_wallpaper"), properties);
}

void ZarnAnalytics::logSaveWallpaperFailed(qint64 wallpaperID, const QString& reason, const ViewWallpaperFrom& from)
{
    trackEvent(QStringLiteral("save_wallpaper_failed"), wallpaperFailureProperties(wallpaperID, reason, from));
}

void ZarnAnalytics::logFavoriteWallpaper(qint64 wallpaperID, bool isFavorite)
{
    trackEvent(isFavorite ? QStringLiteral("add_wallpaper_to_favorites") : QStringLiteral("remove_wallpaper_to_favorites"),
               Properties{{QStringLiteral("id"), QString::number(wallpaperID)}});
}

void ZarnAnalytics::logOpenTagDetailLink(qint64 tagID, const QString& link, const ViewTagDetailFrom& from)
{
    // Here "id" is the tag's, and the origin tells where the link was opened. Tag 7 opened from
    // placement "home" gives id=7, from=tags and from_detail=home, plus the link.
    Properties properties{{QStringLiteral("id"), QString::number(tagID)}};
    insertOrigin(properties, from.from(), from.fromDetail());
    properties.insert(QStringLiteral("link"), link);
    trackEvent(QStringLiteral("open_tag_detail_link"), properties);
}

void ZarnAnalytics::logOpenCollectionDetailLink(const QString& collectionID, const QString& link,
                                                ViewCollectionDetailFrom from)
{
    // This origin is a plain enum without a payload, so "from" is set directly and insertOrigin is
    // not needed.
    trackEvent(QStringLiteral("open_collection_detail_link"), Properties{{QStringLiteral("id"), collectionID},
                                                                         {QStringLiteral("from"), toRaw(from)},
                                                                         {QStringLiteral("link"), link}});
}

void ZarnAnalytics::logSetWallpaperShortcut(const QString& placement, const std::optional<QString>& id, const QString& blur)
{
    // The helper takes the blur before the id, the reverse of this function's own order. Placement
    // and blur are both strings, so the compiler would not notice if those two were swapped.
    trackEvent(QStringLiteral("set_wallpaper_with_shortcut"), shortcutProperties(placement, blur, id));
}

void ZarnAnalytics::logSetWallpaperShortcutSucceeded(const QString& placement, const std::optional<QString>& id,
                                                     const QString& blur)
{
    trackEvent(QStringLiteral("set_wallpaper_with_shortcut_succeeded"), shortcutProperties(placement, blur, id));
}

void ZarnAnalytics::logSetWallpaperShortcutFailed(const QString& placement, const std::optional<QString>& id,
                                                  const QString& reason, const QString& blur)
{
    // Passes the other key for the id, so this event never has an "id" property of its own making.
    Properties properties = shortcutProperties(placement, blur, id, QStringLiteral("wallpaper_id"));
    properties.insert(QStringLiteral("reason"), reason);
    trackEvent(QStringLiteral("set_wallpaper_with_shortcut_failed"), properties);
}

void ZarnAnalytics::logTapNotification(const QString& id, const QString& placement)
{
    // The id is already text here, so it is sent as it comes, without the number conversion of the
    // wallpaper events.
    trackEvent(QStringLiteral("tap_remote_notification"),
               Properties{{QStringLiteral("id"), id}, {QStringLiteral("placement"), placement}});
}

// The events from here on pass no properties, so the onboarding attribution, if there is any, is
// all that goes with the name.
void ZarnAnalytics::logRandomManually() { trackEvent(QStringLiteral("random_manually")); }
void ZarnAnalytics::logRandomShake() { trackEvent(QStringLiteral("random_shake")); }
void ZarnAnalytics::logRandomButton() { trackEvent(QStringLiteral("random_button_clicked")); }
void ZarnAnalytics::logRandomFailed() { trackEvent(QStringLiteral("random_error")); }
void ZarnAnalytics::logLoadMoreWallpapers() { trackEvent(QStringLiteral("load_more_wallpapers")); }
void ZarnAnalytics::logLoadWallpapersFailed(bool) { trackEvent(QStringLiteral("load_more_wallpapers_error")); }
void ZarnAnalytics::logFollowWeibo() { trackEvent(QStringLiteral("follow_weibo")); }
void ZarnAnalytics::logMoreFAQ() { trackEvent(QStringLiteral("faq")); }
void ZarnAnalytics::logMoreRate() { trackEvent(QStringLiteral("rate")); }
void ZarnAnalytics::logMoreFeedback() { trackEvent(QStringLiteral("feedback")); }
void ZarnAnalytics::logMoreDebugGesture() { trackEvent(QStringLiteral("debug_gesture")); }
void ZarnAnalytics::logReviewBannerRate() { trackEvent(QStringLiteral("review_banner_rate")); }
void ZarnAnalytics::logReviewBannerFeedback() { trackEvent(QStringLiteral("review_banner_feedback")); }

void ZarnAnalytics::logMacSetWallpaper(std::optional<WallpaperSource> source, MacApplyOrigin from,
                                       const DisplayTarget& display, int failedDisplays)
{
    // An apply with no source, from the detail view and with one failed display, gives
    // source=wallpaper, from=detail and failed_displays=1, next to the kind of target.
    trackEvent(QStringLiteral("mac_set_wallpaper"), Properties{{QStringLiteral("source"), sourceText(source)},
                                                               {QStringLiteral("from"), toRaw(from)},
                                                               {QStringLiteral("display"), displayText(display)},
                                                               {QStringLiteral("failed_displays"), QString::number(failedDisplays)}});
}

void ZarnAnalytics::logMacSetWallpaperFailed(std::optional<WallpaperSource> source, MacApplyOrigin from,
                                             const std::exception& error)
{
    // Source and origin use the same keys and texts as in the success event, so the two can be
    // compared. The display is not passed in and so not reported.
    trackEvent(QStringLiteral("mac_set_wallpaper_failed"), Properties{{QStringLiteral("source"), sourceText(source)},
                                                                      {QStringLiteral("from"), toRaw(from)},
                                                                      {QStringLiteral("reason"), errorText(error)}});
}

void ZarnAnalytics::logMacAutomationEnabled(bool enabled)
{
    // One event name covers both directions, and the "enabled" text tells whether automation was
    // turned on or off.
    trackEvent(QStringLiteral("mac_automation_toggle"), Properties{{QStringLiteral("enabled"), eventBoolText(enabled)}});
}

void ZarnAnalytics::logMacAutomationSource(WallpaperSource source)
{
    // Here the source is always known, so it is converted directly and the "wallpaper" text of
    // sourceText cannot occur.
    trackEvent(QStringLiteral("mac_automation_source"), Properties{{QStringLiteral("source"), ZarnKit::toRaw(source)}});
}

void ZarnAnalytics::logMacAutomationInterval(WallpaperRotationInterval interval)
{
    trackEvent(QStringLiteral("mac_automation_interval"), Properties{{QStringLiteral("interval"), intervalText(interval)}});
}

void ZarnAnalytics::logMacAutomationDisplay(const DisplayTarget& display)
{
    // Reports the target as "all", "main" or "specific", the same texts as in the events of the
    // changes themselves.
    trackEvent(QStringLiteral("mac_automation_display"), Properties{{QStringLiteral("display"), displayText(display)}});
}

void ZarnAnalytics::logMacMenuAction(MacMenuAction action)
{
    // Plain toRaw is right here, as the action is one of the class's own enums; "quit" and
    // "sign_out" are typical values.
    trackEvent(QStringLiteral("mac_menu_action"), Properties{{QStringLiteral("action"), toRaw(action)}});
}

void ZarnAnalytics::logMacCheckForUpdates(MacUpdateCheckOrigin from)
{
    trackEvent(QStringLiteral("mac_check_updates"), Properties{{QStringLiteral("from"), toRaw(from)}});
}

void ZarnAnalytics::logMacLaunchAtLogin(bool enabled)
{
    trackEvent(QStringLiteral("mac_launch_at_login"), Properties{{QStringLiteral("enabled"), eventBoolText(enabled)}});
}

void ZarnAnalytics::logMacLanguage(const QString& language)
{
    // An empty language is sent as "system", so the property never goes out blank; any other text,
    // such as "de", is sent unchanged.
    trackEvent(QStringLiteral("mac_language"),
               Properties{{QStringLiteral("language"), language.isEmpty() ? QStringLiteral("system") : language}});
}

void ZarnAnalytics::logMacClearRandomHistory() { trackEvent(QStringLiteral("mac_clear_random_history")); }

}  // namespace ZarnKit

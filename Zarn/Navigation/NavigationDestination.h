/*
 * Describes a route as a plain value: a kind, and a variant that is empty or holds the data of
 * that kind. Values come from the static factories; the kind then selects the screen and the
 * matching getter hands over its data. Navigation code compares routes to tell which pages can
 * stay. A new route needs changes in the enum, the factories, the name table and the switch that
 * builds screens.
 */
#pragma once

#include "OpenWallpaperOptions.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"

#include <QString>
#include <QUrl>

#include <variant>

namespace Zarn {

// The closed set of places a navigation stack can show. Equal when the case
// and every payload value are equal.
class NavigationDestination {
public:
    // The numbers index the name table, so a new case goes at the same place in both. none must
    // stay last: the table's expected size is its number plus one, 17 + 1 = 18.
    enum class Kind {
        automation,
        downloadOptions,
        widgetSettings,
        widgets,
        favorites,
        randomHistory,
        account,
        about,
        diagnostics,
        releaseNotes,
        progressWallpaper,
        todayWallpapers,
        wallpaperDetail,
        tagDetail,
        collections,
        collectionDetail,
        webView,
        none,
    };

    // The options count in equality, so the same wallpaper opened from two different places makes
    // two different routes.
    struct WallpaperDetail {
        qint64 wallpaperId = 0;
        OpenWallpaperOptions options;
        friend bool operator==(const WallpaperDetail&, const WallpaperDetail&) = default;
    };
    // The name and the count are compared too: tag 5 with a count of 10 and tag 5 with a count of
    // 11 are different routes, and swapping one for the other in a path builds a new page.
    struct TagDetail {
        qint64 tagId = 0;
        QString name;
        qint64 featuredCount = 0;
        ZarnKit::ZarnAnalytics::ViewTagDetailFrom from;
        friend bool operator==(const TagDetail&, const TagDetail&) = default;
    };
    struct CollectionDetail {
        QString collectionId;
        // The braces give a default-built detail a defined value here.
        ZarnKit::ZarnAnalytics::ViewCollectionDetailFrom from{};
        friend bool operator==(const CollectionDetail&, const CollectionDetail&) = default;
    };
    // Equality is that of QUrl, so presenting an equal URL again while its sheet is open changes
    // nothing.
    struct WebView {
        QUrl url;
        friend bool operator==(const WebView&, const WebView&) = default;
    };

    // `none`.
    NavigationDestination() = default;

    // The factories without parameters leave the payload empty, so two calls of the same one give
    // equal routes.
    static NavigationDestination automation() { return NavigationDestination(Kind::automation); }
    static NavigationDestination downloadOptions() { return NavigationDestination(Kind::downloadOptions); }
    static NavigationDestination widgetSettings() { return NavigationDestination(Kind::widgetSettings); }
    static NavigationDestination widgets() { return NavigationDestination(Kind::widgets); }
    static NavigationDestination favorites() { return NavigationDestination(Kind::favorites); }
    static NavigationDestination randomHistory() { return NavigationDestination(Kind::randomHistory); }
    static NavigationDestination account() { return NavigationDestination(Kind::account); }
    static NavigationDestination about() { return NavigationDestination(Kind::about); }
    static NavigationDestination diagnostics() { return NavigationDestination(Kind::diagnostics); }
    static NavigationDestination releaseNotes() { return NavigationDestination(Kind::releaseNotes); }
    static NavigationDestination progressWallpaper() { return NavigationDestination(Kind::progressWallpaper); }
    static NavigationDestination todayWallpapers() { return NavigationDestination(Kind::todayWallpapers); }
    static NavigationDestination wallpaperDetail(qint64 wallpaperId, OpenWallpaperOptions options);
    static NavigationDestination tagDetail(qint64 tagId, QString name, qint64 featuredCount,
                                           ZarnKit::ZarnAnalytics::ViewTagDetailFrom from);
    static NavigationDestination collections() { return NavigationDestination(Kind::collections); }
    static NavigationDestination collectionDetail(QString collectionId,
                                                  ZarnKit::ZarnAnalytics::ViewCollectionDetailFrom from);
    static NavigationDestination webView(QUrl url);
    static NavigationDestination none() { return NavigationDestination(); }

    Kind kind() const { return kind_; }
    // The payload of the cases that carry one; null for every other case.
    const WallpaperDetail* wallpaperDetailPayload() const { return std::get_if<WallpaperDetail>(&payload_); }
    // Like the other getters, this points into the route itself: the pointer is good only while
    // the route lives unchanged, so copy what has to last longer.
    const TagDetail* tagDetailPayload() const { return std::get_if<TagDetail>(&payload_); }
    const CollectionDetail* collectionDetailPayload() const { return std::get_if<CollectionDetail>(&payload_); }
    const WebView* webViewPayload() const { return std::get_if<WebView>(&payload_); }

    // The case's name, for log lines.
    static QString caseName(Kind kind);

    // Compares the kind, then the payload, where both the held type and its values must match.
    friend bool operator==(const NavigationDestination&, const NavigationDestination&) = default;
    // A friend because it visits the private payload.
    friend size_t qHash(const NavigationDestination& destination, size_t seed);

private:
    using Payload = std::variant<std::monostate, WallpaperDetail, TagDetail, CollectionDetail, WebView>;
    // Private, so that outside code cannot join a kind with the payload of another.
    NavigationDestination(Kind kind, Payload payload = {}) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_ = Kind::none;
    Payload payload_;
};

// The default seed stands here because a friend declaration that is no definition may not have
// default arguments.
size_t qHash(const NavigationDestination& destination, size_t seed = 0);

}  // namespace Zarn

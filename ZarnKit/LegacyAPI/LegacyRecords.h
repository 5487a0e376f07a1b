#pragma once

#include "ZarnPublicAPI/ZarnAuthor.h"

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Records of the legacy catalogue API ("/api/v2/"): snake_case keys, and dates
// that arrive as text in the server's own forms or as numbers in the decoder's
// date form (which is how the records are written back to a cache).
namespace ZarnKit::Legacy {

// The error a text date that matches none of its forms produces before the
// decoder falls back to its own date form.
Platform::Json::DecodingError dateMismatchError(const QString& path, const QString& text);

// "yyyy-MM-dd'T'HH:mm:ss.SSSSSSZZZZZ", then "yyyy-MM-dd'T'HH:mm:ssZZZZZ".
std::optional<Platform::Timestamp> parseCreatedAt(const QString& text);
// "yyyy-MM-dd": the start of that day in the current time zone.
std::optional<Platform::Timestamp> parseIssueDate(const QString& text);

struct Author {
    qint64 authorID = 0;
    std::optional<QString> name;
    std::optional<QString> avatar;
    std::optional<QString> website;
    bool showName = false;

    std::optional<QUrl> avatarURL() const;
    ZarnPublicAPI::ZarnAuthor toZarnAuthor() const;

    static Author fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    // Equal when the hashes are.
    friend bool operator==(const Author& a, const Author& b);
};
size_t qHash(const Author& author, size_t seed = 0);

struct Wallpaper {
    qint64 wallpaperID = 0;
    QString urlString;
    QString largeThumbnailURLString;
    QString mediumThumbnailURLString;
    QString smallThumbnailURLString;
    std::optional<QString> deviceURLString;
    Platform::Timestamp createdAt;
    std::optional<Author> author;

    std::optional<QUrl> url() const;
    std::optional<QUrl> largeThumbnailURL() const;
    std::optional<QUrl> mediumThumbnailURL() const;
    std::optional<QUrl> smallThumbnailURL() const;
    std::optional<QUrl> deviceURL() const;

    static Wallpaper fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    // Equal when the hashes are.
    friend bool operator==(const Wallpaper& a, const Wallpaper& b);
};
size_t qHash(const Wallpaper& wallpaper, size_t seed = 0);

struct TagLink {
    QString url;
    QString title;

    static TagLink fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const TagLink&, const TagLink&) = default;
};
size_t qHash(const TagLink& link, size_t seed = 0);

struct Tag {
    qint64 id = 0;
    QString name;
    qint64 total = 0;
    QList<Wallpaper> wallpapers;
    std::optional<QString> description;
    std::optional<QString> randomShortcutURL;
    std::optional<QString> headerImageURL;
    std::optional<Author> author;  // strict: a bad author fails the tag
    std::optional<QList<TagLink>> headerLinks;
    std::optional<QString> content;

    static Tag fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

struct Issue {
    qint64 index = 0;
    Platform::Timestamp date;
    QList<Wallpaper> wallpapers;

    static Issue fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

struct HomeResult {
    std::optional<Wallpaper> today;
    std::optional<QList<Wallpaper>> recent;
    QList<Issue> issues;

    // This result's today and recent, its issues followed by the other's.
    HomeResult extendingIssues(const HomeResult& another) const;

    static HomeResult fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

// A paging envelope around a list.
template <typename T>
struct ListResult {
    std::optional<QString> previous;
    std::optional<QString> next;
    QList<T> results;

    static ListResult fromJson(const Platform::Json::Reader& reader)
    {
        return {reader.optional<QString>(QStringLiteral("previous")), reader.optional<QString>(QStringLiteral("next")),
                reader.required<QList<T>>(QStringLiteral("results"))};
    }
    QJsonObject toJson() const
    {
        return Platform::Json::Writer()
            .set(QStringLiteral("previous"), previous)
            .set(QStringLiteral("next"), next)
            .set(QStringLiteral("results"), results)
            .object();
    }
};

// A paging envelope around one value.
template <typename T>
struct SingleResult {
    T results;
    std::optional<QString> previous;
    std::optional<QString> next;

    // The last page: no issues, or no next cursor.
    bool finished() const
        requires std::same_as<T, HomeResult>
    {
        return results.issues.isEmpty() || !next.has_value();
    }

    // This page joined with the one after it.
    SingleResult extending(const SingleResult& another) const
        requires std::same_as<T, HomeResult>
    {
        return {results.extendingIssues(another.results), previous, another.next};
    }

    static SingleResult fromJson(const Platform::Json::Reader& reader)
    {
        return {reader.required<T>(QStringLiteral("results")), reader.optional<QString>(QStringLiteral("previous")),
                reader.optional<QString>(QStringLiteral("next"))};
    }
    QJsonObject toJson() const
    {
        return Platform::Json::Writer()
            .set(QStringLiteral("previous"), previous)
            .set(QStringLiteral("next"), next)
            .set(QStringLiteral("results"), results)
            .object();
    }
};

}  // namespace ZarnKit::Legacy

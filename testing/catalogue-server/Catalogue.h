#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnTesting {

// The server's wallpapers, read from a catalogue JSON file: "wallpapers" lists
// the entries (id and the record's descriptive fields), "today" names today's
// entry and its issue, "config" is the remote configuration the newer API
// hands out, "headers" the header texts of some collections (by id) and tags
// (by name). The legacy home feed makes daily issues of consecutive entries:
// "wallpapersPerIssue" of them each (1 when absent), "issuesPerPage" issues a
// page (2 when absent). Addresses that start with "/" point at the server.
class Catalogue {
public:
    // The catalogue built into the server.
    static QString builtInPath() { return QStringLiteral(":/catalogue-server/catalogue.json"); }
    // A built-in catalogue with enough collections (121) and daily issues (10,
    // four a page) for three pages of each list.
    static QString browsePath() { return QStringLiteral(":/catalogue-server/browse-catalogue.json"); }

    // Throws std::runtime_error when the file cannot be read or has no wallpapers.
    static Catalogue load(const QString& path);

    const QList<QJsonObject>& wallpapers() const { return wallpapers_; }
    std::optional<QJsonObject> wallpaper(qint64 id) const;
    const QJsonObject& today() const { return today_; }
    const QJsonObject& config() const { return config_; }
    qsizetype wallpapersPerIssue() const { return wallpapersPerIssue_; }
    qsizetype issuesPerPage() const { return issuesPerPage_; }
    void setConfig(QJsonObject config) { config_ = std::move(config); }
    // The header of a collection ("collections", by id) or a tag ("tags", by
    // name): "author" (an entry's author form), "description", "headerImage",
    // "links" ([{text?, url}]) and "content", each optional.
    std::optional<QJsonObject> header(const QString& kind, const QString& key) const;
    // The tag that a real catalogue's tag number stands for in random requests
    // ("tagNumbers": {"52": "Nature"}), beside the local numbers 1, 2, ...
    std::optional<QString> tagForNumber(qint64 number) const;

    // `address` resolved against the server when it is a path.
    static QString resolved(const QString& address, const QUrl& serverURL);

private:
    QList<QJsonObject> wallpapers_;
    QJsonObject today_;
    QJsonObject config_;
    QJsonObject headers_;
    QJsonObject tagNumbers_;
    qsizetype wallpapersPerIssue_ = 1;
    qsizetype issuesPerPage_ = 2;
};

}  // namespace ZarnTesting

/*
 * Reads a catalogue's JSON into memory once, in load(), and answers lookups from that copy.
 * Problems with the file end in an exception there, while the lookups report a missing item as an
 * empty optional, so callers handle the two differently.
 */
#include "Catalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace ZarnTesting {

Catalogue Catalogue::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the catalogue " + path.toStdString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("the catalogue " + path.toStdString() + " is not a JSON object");

    Catalogue catalogue;
    // Entries that are not objects are dropped silently. A missing or mistyped "wallpapers" reads
    // as an empty array and ends in the throw below.
    for (const QJsonValue& entry : document.object().value(QStringLiteral("wallpapers")).toArray())
        if (entry.isObject()) catalogue.wallpapers_.push_back(entry.toObject());
    if (catalogue.wallpapers_.isEmpty()) throw std::runtime_error("the catalogue " + path.toStdString() + " lists no wallpapers");
    catalogue.today_ = document.object().value(QStringLiteral("today")).toObject();
    catalogue.config_ = document.object().value(QStringLiteral("config")).toObject();
    catalogue.headers_ = document.object().value(QStringLiteral("headers")).toObject();
    catalogue.tagNumbers_ = document.object().value(QStringLiteral("tagNumbers")).toObject();
    // The fallback stands in for an absent key and also for a value that is no whole number, such
    // as 2.5. Zero and negative numbers throw.
    const auto count = [&](const char* key, qsizetype fallback) {
        const qint64 value = document.object().value(QLatin1String(key)).toInteger(fallback);
        if (value < 1) throw std::runtime_error("the catalogue " + path.toStdString() + " needs a positive " + key);
        return static_cast<qsizetype>(value);
    };
    catalogue.wallpapersPerIssue_ = count("wallpapersPerIssue", 1);
    catalogue.issuesPerPage_ = count("issuesPerPage", 2);
    return catalogue;
}

std::optional<QJsonObject> Catalogue::wallpaper(qint64 id) const
{
    // A linear scan in file order: of entries that share an id, the first wins.
    for (const QJsonObject& entry : wallpapers_)
        if (entry.value(QStringLiteral("id")).toInteger() == id) return entry;
    return std::nullopt;
}

std::optional<QJsonObject> Catalogue::header(const QString& kind, const QString& key) const
{
    // Each absent level reads as an empty object, so an unknown kind needs no check of its own.
    const QJsonValue header = headers_.value(kind).toObject().value(key);
    if (!header.isObject()) return std::nullopt;
    return header.toObject();
}

std::optional<QString> Catalogue::tagForNumber(qint64 number) const
{
    const QJsonValue name = tagNumbers_.value(QString::number(number));
    if (!name.isString()) return std::nullopt;
    return name.toString();
}

QString Catalogue::resolved(const QString& address, const QUrl& serverURL)
{
    // Plain concatenation, so the server URL must not end in a slash.
    if (!address.startsWith(QLatin1Char('/'))) return address;
    return serverURL.toString(QUrl::FullyEncoded) + address;
}

}  // namespace ZarnTesting

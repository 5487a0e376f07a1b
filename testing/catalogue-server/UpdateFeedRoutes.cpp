/*
 * Publishes the local releases as an RSS feed, as archive downloads and as small HTML pages. The
 * feed's links are formed from the same version and file name that the other two routes compare
 * against, so a change to one address form must be made in both places. Everything is answered
 * from the release list in memory at the time of the request.
 */
#include "UpdateFeedRoutes.h"

#include "CatalogueServer.h"

#include <QDateTime>
#include <QLocale>
#include <QXmlStreamWriter>

namespace ZarnTesting {

namespace {
constexpr char kNamespace[] = "https://zarn.tavelorn.invalid/xml/update/1";

QString pageAddress(const QString& origin, const LocalRelease& release)
{
    return origin + QStringLiteral("/updates/releases/") + release.version;
}
}  // namespace

QByteArray updateFeedDocument(const LocalReleases& releases, const QString& origin)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Written before any element is open, so the declaration lands on the rss element and its
    // prefix serves all the items.
    xml.writeNamespace(QString::fromLatin1(kNamespace), QStringLiteral("zarn"));
    xml.writeStartElement(QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("channel"));
    xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Zarn"));
    xml.writeTextElement(QStringLiteral("link"), origin + QStringLiteral("/updates/releases"));
    xml.writeTextElement(QStringLiteral("description"), QStringLiteral("Releases of Zarn offered by the local catalogue"));
    // The feed is made when asked for: the releases are as new as the run.
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000"));
    const QString ns = QString::fromLatin1(kNamespace);
    for (const LocalRelease& release : releases) {
        xml.writeStartElement(QStringLiteral("item"));
        xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Zarn ") + release.version);
        xml.writeTextElement(QStringLiteral("link"), pageAddress(origin, release));
        // The time is formatted with the C locale, so day and month names are English whatever the
        // system's language.
        xml.writeTextElement(QStringLiteral("pubDate"), date);
        xml.writeTextElement(ns, QStringLiteral("version"), release.version);
        xml.writeTextElement(ns, QStringLiteral("displayVersion"), release.version);
        xml.writeStartElement(ns, QStringLiteral("releaseNotes"));
        xml.writeCDATA(release.releaseNotes);  // splits a "]]>" over two sections
        xml.writeEndElement();
        // The attributes that follow belong to this empty element, which closes itself; the
        // writeEndElement after them closes the item.
        xml.writeEmptyElement(QStringLiteral("enclosure"));
        xml.writeAttribute(QStringLiteral("url"), origin + QStringLiteral("/updates/") + release.fileName);
        // Length and signature both describe the release as held: the length is counted from the
        // current bytes, the signature was stored when it was made.
        xml.writeAttribute(QStringLiteral("length"), QString::number(release.archive.size()));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("application/x-xz"));
        xml.writeAttribute(ns, QStringLiteral("ed25519Signature"), QString::fromLatin1(release.signature.toBase64()));
        xml.writeEndElement();
    }
    // Also closes the channel and rss elements, which are still open here.
    xml.writeEndDocument();
    return document;
}

void installUpdateFeedRoutes(CatalogueServer& server, const LocalReleases& releases)
{
    // The handlers refer to the caller's list, so it must outlive the server's routes; releases
    // added later appear without installing anything again.
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/updates/feed\\.xml")),
        .handler =
            [&releases](const RouteRequest& request) {
                return RouteResponse{.contentType = "application/rss+xml; charset=utf-8",
                                     .body = updateFeedDocument(releases, request.serverURL.toString())};
            },
    });
    // The name cannot contain a slash, and it is only compared with the listed releases' file
    // names, never used as a path on disk.
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/updates/([^/]+\\.tar\\.xz)")),
        .handler =
            [&releases](const RouteRequest& request) {
                for (const LocalRelease& release : releases)
                    if (release.fileName == request.captures.value(0))
                        return RouteResponse{.contentType = "application/x-xz", .body = release.archive};
                return RouteResponse::error(404, QStringLiteral("no release archive %1").arg(request.captures.value(0)));
            },
    });
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/updates/releases/([^/]+)")),
        .handler =
            [&releases](const RouteRequest& request) {
                for (const LocalRelease& release : releases)
                    if (release.version == request.captures.value(0))
                        return RouteResponse{
                            .contentType = "text/html; charset=utf-8",
                            .body = QStringLiteral("<!DOCTYPE html><title>Zarn %1</title><h1>Zarn %1</h1><p>"
                                                   "A release offered by the local catalogue: <a href=\"../%2\">%2</a></p>")
                                        .arg(release.version.toHtmlEscaped(), release.fileName.toHtmlEscaped())
                                        .toUtf8()};
                return RouteResponse::error(404, QStringLiteral("no release %1").arg(request.captures.value(0)));
            },
    });
}

}  // namespace ZarnTesting

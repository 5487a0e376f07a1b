#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ZarnTesting {

class Catalogue;
class CatalogueServer;

// A tag of the catalogue with its wallpapers; the tag list numbers them from 1.
struct CatalogueTag {
    QString name;
    QList<QJsonObject> entries;
};
// The entries' "meta.tags" in order of first appearance (names that differ
// only in case are one).
QList<CatalogueTag> catalogueTags(const Catalogue& catalogue);

// The newer API's browse calls under "/v3", all behind the bearer token and
// all made from the catalogue's wallpapers:
// - "explore": one shelf of each type (today, collections, one collection,
//   one tag, tags);
// - "collections?count=&page=" and "collections/<id>": "all" holds every
//   wallpaper, the others are the names in the entries' "meta.collections"
//   (compared without case; the id is the name in lower case);
// - "tags?count=&page=&previewCount=": the entries' "meta.tags", numbered from
//   1 in order of first appearance;
// - "wallpapers/search?q=&mode=&page=&pageSize=[&targetResolution=]": the
//   entries whose description or a tag holds the query (without case); an
//   empty query matches every entry;
// - "configs/automation": a fixed configuration.
// Pages count from 1.
void installBrowseRoutes(CatalogueServer& server);

}  // namespace ZarnTesting

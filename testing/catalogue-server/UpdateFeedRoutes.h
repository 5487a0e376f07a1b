#pragma once

#include "LocalRelease.h"

#include <QByteArray>
#include <QString>

namespace ZarnTesting {

class CatalogueServer;

// The update feed (docs/UPDATE-FEED.md) at "/updates/feed.xml", the archives
// at "/updates/<file name>" and a page per release at "/updates/releases/<version>".
void installUpdateFeedRoutes(CatalogueServer& server, const LocalReleases& releases);

// The feed document for `releases`, with addresses under `origin`.
QByteArray updateFeedDocument(const LocalReleases& releases, const QString& origin);

}  // namespace ZarnTesting

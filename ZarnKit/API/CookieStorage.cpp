/*
 * Reaches the shared session's cookie jar and empties it on request.
 */
#include "CookieStorage.h"

#include "HTTPSession.h"

#include <QNetworkAccessManager>

namespace ZarnKit {

CookieStorage& CookieStorage::shared()
{
    // The cast is unchecked: the shared session's manager must hold a CookieStorage.
    return *static_cast<CookieStorage*>(HTTPSession::shared().manager()->cookieJar());
}

int CookieStorage::deleteAllCookies()
{
    const QList<QNetworkCookie> all = allCookies();
    setAllCookies({});
    return static_cast<int>(all.size());
}

}  // namespace ZarnKit

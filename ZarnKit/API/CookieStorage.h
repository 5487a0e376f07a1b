#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace ZarnKit {

// The process's one cookie jar (that of HTTPSession::shared()), which can be
// listed and emptied, as a sign-out needs.
class CookieStorage : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    // The jar of the shared session. Main thread.
    static CookieStorage& shared();

    QList<QNetworkCookie> cookies() const { return allCookies(); }
    // Removes every cookie; answers how many there were.
    int deleteAllCookies();
};

}  // namespace ZarnKit

#pragma once

#include "ZarnKit/Mac/MacSettingsRoute.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace Zarn {

// The one way to the settings window: a caller posts a request naming a
// route; the window opener and the window itself act on each new request.
// Main thread only.
class MacSettingsRouter : public QObject {
    Q_OBJECT
public:
    struct Request {
        QUuid id;
        ZarnKit::MacSettingsRoute route = ZarnKit::MacSettingsRoute::root;
    };

    static MacSettingsRouter& shared();
    MacSettingsRouter() = default;

    // The latest request; absent until the first post, never cleared after.
    const std::optional<Request>& request() const { return m_request; }
    // Stores a request with a fresh id and announces it, even when the
    // route is the one already there.
    void post(ZarnKit::MacSettingsRoute route);

signals:
    void requestChanged(const Zarn::MacSettingsRouter::Request& request);

private:
    std::optional<Request> m_request;
};

}  // namespace Zarn

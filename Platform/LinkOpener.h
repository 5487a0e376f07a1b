#pragma once

#include <QUrl>

#include <memory>

namespace Platform {

// The one way links leave the program: only http and https (and mailto when
// the caller allows it) reach the desktop's handler; anything else is logged
// and dropped.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    // Whether the link was handed to the desktop. A handler that then fails
    // to show it is logged, not reported.
    bool open(const QUrl& url, bool allowMailto = false);

    static bool isAllowed(const QUrl& url, bool allowMailto = false);

    // The desktop's default handlers.
    static std::shared_ptr<LinkOpener> system();

protected:
    // Hands an allowed link over; tests replace it.
    virtual void handOver(const QUrl& url);
};

}  // namespace Platform

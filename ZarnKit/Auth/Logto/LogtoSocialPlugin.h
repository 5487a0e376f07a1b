#pragma once

#include <QUrl>

namespace ZarnKit {

// A social sign-in plugin of the identity client: offered every redirect the
// program receives, it takes the ones that complete its own sign-in. None is
// active on this platform; the list stays so that one can be added.
class LogtoSocialPlugin {
public:
    virtual ~LogtoSocialPlugin() = default;
    // Whether the plugin took `url`.
    virtual bool handle(const QUrl& url) = 0;
};

}  // namespace ZarnKit

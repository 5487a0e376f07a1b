#pragma once

#include <QString>

#include <mutex>

namespace Platform {

enum class PlainHTTP {
    refused,        // https only
    loopbackHosts,  // http as well, to a loopback host (a local service of the tests or the run command)
};

// Whether `text` may name a service that receives the user's tokens: an
// absolute URL with a host and no user info, over https (or, as `plainHTTP`
// allows, http to a loopback host).
bool isTrustedServiceURL(const QString& text, PlainHTTP plainHTTP);

// "localhost", or an address of the loopback network.
bool isLoopbackHost(const QString& host);

// Tells each refused value once, not once per use.
class RefusalNotice {
public:
    // True the first time `text` is refused in a row.
    bool isNew(const QString& text);

private:
    std::mutex mutex_;
    QString lastRefused_;
};

}  // namespace Platform

#pragma once

namespace ZarnKit {

// The presentation anchor of a web authentication session. Sign-in here goes
// through the default browser, so there is nothing to present from; the client
// still carries one so that the shape of its state stays the same.
class LogtoAuthContext {
public:
    LogtoAuthContext() = default;
};

}  // namespace ZarnKit

#pragma once

#include <QFuture>

#include <chrono>
#include <functional>

class QObject;

namespace Platform {

// The default keychain's session, opened off the calling thread once the
// start-up is over (runAfterStartUp), so that the first calls need not wait
// for it.
class KeychainWarmUp {
public:
    KeychainWarmUp();

    // Runs `work` once, from the event loop of `context`'s thread, when the
    // session is open, or when `patience` has passed without it: a keychain
    // that is still busy then counts as not answering, and its calls fail at
    // once instead of waiting. Nothing runs once `context` is gone.
    void whenWarm(QObject* context, std::chrono::milliseconds patience, std::function<void()> work) const;

private:
    QFuture<void> opened_;
};

}  // namespace Platform

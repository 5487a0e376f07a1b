#pragma once

#include "Platform/Cancellation.h"

namespace Zarn {

// The cancellation of a model's requests, fired when the model goes. It fires
// from the event loop: an aborted reply resumes its coroutine at once, which
// must then find the model gone (its QPointer null), not half destroyed.
class ModelLifetime {
public:
    ModelLifetime() = default;
    ~ModelLifetime();
    ModelLifetime(const ModelLifetime&) = delete;
    ModelLifetime& operator=(const ModelLifetime&) = delete;

    Platform::CancellationToken token() const { return token_; }

private:
    Platform::CancellationToken token_;
};

}  // namespace Zarn

#pragma once

#include "Platform/TransferDeadlines.h"

#include <chrono>

namespace ZarnTest {

// While it lives, every request and picture download of the process has
// `deadline` as its total deadline (pictures earn no time per MiB), so that a
// test against a trickling peer ends in seconds.
class ShortDeadlines {
public:
    explicit ShortDeadlines(std::chrono::milliseconds deadline = std::chrono::milliseconds(2500))
    {
        Platform::setRequestDeadlineForTesting(deadline);
        Platform::setPictureDeadlineForTesting(Platform::PictureDeadline{deadline, {}});
    }
    ~ShortDeadlines()
    {
        Platform::setRequestDeadlineForTesting(std::nullopt);
        Platform::setPictureDeadlineForTesting(std::nullopt);
    }
    ShortDeadlines(const ShortDeadlines&) = delete;
    ShortDeadlines& operator=(const ShortDeadlines&) = delete;
};

}  // namespace ZarnTest

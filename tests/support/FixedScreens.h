#pragma once

#include "Platform/ScreenSource.h"

#include <vector>

namespace ZarnTest {

// A made-up list of attached screens, primary first.
class FixedScreens final : public Platform::ScreenSource {
public:
    explicit FixedScreens(std::vector<Platform::Screen> screens) : screens_(std::move(screens)) {}
    std::vector<Platform::Screen> screens() const override { return screens_; }

private:
    std::vector<Platform::Screen> screens_;
};

}  // namespace ZarnTest

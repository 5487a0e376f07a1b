#pragma once

#include <functional>

namespace Platform {

// Work the program's start does not wait for. While a StartUpHold is alive
// (from the start until the program shows), such work is kept; once every
// hold has finished, each piece starts on the global thread pool. Without a
// hold (tools, tests, any time later) it starts there at once.
class StartUpHold {
public:
    StartUpHold();
    // A hold that never finished drops what was kept: the program is leaving.
    ~StartUpHold();
    StartUpHold(const StartUpHold&) = delete;
    StartUpHold& operator=(const StartUpHold&) = delete;

    void finish();

private:
    void end(bool startKeptWork);
    bool ended_ = false;
};

void runAfterStartUp(std::function<void()> work);

}  // namespace Platform

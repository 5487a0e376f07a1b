// Prints the longest time the running zarn's GUI thread took to answer over
// the next SECONDS (GuiThreadGaps.h), on the session bus:
//
//   zarn-bench-gui-thread-gaps SECONDS
//
// Printed: "longest_ms N failures M"; exits 1 when no introspection was answered.
#include "GuiThreadGaps.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    const int seconds = argc == 2 ? QString::fromLocal8Bit(argv[1]).toInt(&ok) : 0;
    if (!ok || seconds <= 0) {
        std::fprintf(stderr, "usage: zarn-bench-gui-thread-gaps SECONDS\n");
        return 2;
    }
    ZarnBench::GuiThreadGaps gaps;
    gaps.start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const qint64 longest = gaps.stop();
    std::printf("longest_ms %lld failures %d\n", static_cast<long long>(longest), gaps.failures());
    return longest > 0 ? 0 : 1;
}

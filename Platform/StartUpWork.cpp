#include "StartUpWork.h"

#include <QThreadPool>

#include <mutex>
#include <vector>

namespace Platform {

namespace {

struct KeptWork {
    std::mutex mutex;
    int holds = 0;
    std::vector<std::function<void()>> work;
};

KeptWork& keptWork()
{
    static KeptWork* const kept = new KeptWork;  // kept for the process: threads may still add to it at exit
    return *kept;
}

}  // namespace

StartUpHold::StartUpHold()
{
    KeptWork& kept = keptWork();
    std::lock_guard lock(kept.mutex);
    ++kept.holds;
}

StartUpHold::~StartUpHold()
{
    end(false);
}

void StartUpHold::finish()
{
    end(true);
}

void StartUpHold::end(bool startKeptWork)
{
    if (ended_) return;
    ended_ = true;
    KeptWork& kept = keptWork();
    std::vector<std::function<void()>> released;
    {
        std::lock_guard lock(kept.mutex);
        if (--kept.holds > 0) return;
        released.swap(kept.work);
    }
    if (!startKeptWork) return;
    // Nothing awaits this work: it goes straight to the shared pool that
    // runOnWorker uses.
    for (auto& work : released) QThreadPool::globalInstance()->start(std::move(work));
}

void runAfterStartUp(std::function<void()> work)
{
    KeptWork& kept = keptWork();
    {
        std::lock_guard lock(kept.mutex);
        if (kept.holds > 0) {
            kept.work.push_back(std::move(work));
            return;
        }
    }
    QThreadPool::globalInstance()->start(std::move(work));
}

}  // namespace Platform

#include "FreedMemory.h"

#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

namespace Platform {

void releaseFreedMemory()
{
    // A moment later: the replies and objects the work left to deleteLater()
    // go first.
    QTimer::singleShot(std::chrono::seconds(1), [] { QThreadPool::globalInstance()->start([] { malloc_trim(0); }); });
}

}  // namespace Platform

#include "FreedMemory.h"

#include <QThreadPool>

#include <malloc.h>

namespace Platform {

void releaseFreedMemory()
{
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
}

}  // namespace Platform

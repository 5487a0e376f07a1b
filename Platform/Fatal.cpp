/*
 * Prints a last message, flushed explicitly because abort() need not flush streams.
 */
#include "Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace Platform {

void fatal(const QString& message)
{
    std::fprintf(stderr, "Fatal error: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

}  // namespace Platform

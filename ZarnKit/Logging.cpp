/*
 * Logs a trace line whose text comes from a callable, so it is built only when info passes.
 */
#include "Logging.h"

namespace ZarnKit {

void clogTrace(const QString& filename, const QString& function, std::uint64_t line)
{
    Velmora::log(
        LogLevel::info, [&] { return Velmora::traceMessage(filename, function, line); }, 0, QStringLiteral("Logging"),
        QStringLiteral("clogTrace(filename:function:line:)"), __LINE__, QVariant(), false);
}

}  // namespace ZarnKit

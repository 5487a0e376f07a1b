/*
 * Puts exceptions into words for failure messages, rethrowing a captured one to find its type.
 */
#include "TestAwait.h"

#include "Platform/Error.h"

namespace ZarnTest {

QString describeException(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Platform::describeException(e);
    } catch (const Platform::WaitTimedOut& timedOut) {
        return QStringLiteral("a wait that ") + describeTimeOut(timedOut);
    } catch (...) {
        return QStringLiteral("an exception of an unknown type");
    }
}

// Dividing by 1000.0 keeps fractions: a count of 2500 reads "2.5 s", and 120000 reads "120 s".
QString describeTimeOut(const Platform::WaitTimedOut& timedOut)
{
    return QStringLiteral("did not finish within %1 s").arg(double(timedOut.bound.count()) / 1000.0);
}

}  // namespace ZarnTest

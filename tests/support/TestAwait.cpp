#include "TestAwait.h"

#include "Platform/Error.h"

namespace ZarnTest {

QString describeException(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Platform::describeException(e);
    } catch (...) {
        return QStringLiteral("an exception of an unknown type");
    }
}

}  // namespace ZarnTest

#include "MethodExchange.h"

namespace ZarnKit {

using Platform::MethodRuntime::Class;
using Platform::MethodRuntime::Method;
using Platform::MethodRuntime::Selector;

namespace {

bool exchange(Class& cls, const Selector& original, const Selector& swizzled)
{
    Method* originalMethod = cls.instanceMethod(original);
    if (!originalMethod) return false;
    Method* swizzledMethod = cls.instanceMethod(swizzled);
    if (!swizzledMethod) return false;

    if (cls.addMethod(original, swizzledMethod->implementation, swizzledMethod->typeEncoding)) {
        // `original` was inherited: the new override runs the swizzled body,
        // and `swizzled` now runs the inherited original.
        cls.replaceMethod(swizzled, originalMethod->implementation, originalMethod->typeEncoding);
        return true;
    }
    // `original` is the class's own. An inherited `swizzled` gets its own
    // copy first, so that the exchange does not reach into the superclass.
    if (!cls.ownMethod(swizzled)) {
        cls.addMethod(swizzled, swizzledMethod->implementation, swizzledMethod->typeEncoding);
        swizzledMethod = cls.ownMethod(swizzled);
    }
    Class::exchangeImplementations(*originalMethod, *swizzledMethod);
    return true;
}

}  // namespace

bool swizzleInstanceMethod(Class& cls, const Selector& original, const Selector& swizzled)
{
    return exchange(cls, original, swizzled);
}

bool swizzleClassMethod(Class& cls, const Selector& original, const Selector& swizzled)
{
    return exchange(cls.metaclass(), original, swizzled);
}

}  // namespace ZarnKit

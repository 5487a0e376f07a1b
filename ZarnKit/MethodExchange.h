#pragma once

#include "Platform/MethodRuntime.h"

namespace ZarnKit {

// Exchanges the implementations of the instance methods `original` and
// `swizzled` of `cls`. False, with nothing changed, when the class does not
// respond to either. Inherited methods get an override in `cls`; the
// superclasses are never changed.
bool swizzleInstanceMethod(Platform::MethodRuntime::Class& cls, const Platform::MethodRuntime::Selector& original,
                           const Platform::MethodRuntime::Selector& swizzled);

// The same for class methods, on the class's metaclass.
bool swizzleClassMethod(Platform::MethodRuntime::Class& cls, const Platform::MethodRuntime::Selector& original,
                        const Platform::MethodRuntime::Selector& swizzled);

}  // namespace ZarnKit

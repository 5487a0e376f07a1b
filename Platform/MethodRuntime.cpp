/*
 * Runs a small message-passing object system: a selector is looked up in the receiver's class,
 * then in each superclass in turn, and the body found is called with the receiver. Class::create()
 * makes a metaclass together with each class, so a message to a class object takes the same path
 * through the metaclass chain. Methods can be added, replaced or swapped at run time, and the next
 * send() sees the change because no lookup is cached.
 */
#include "MethodRuntime.h"

#include <deque>

namespace Platform::MethodRuntime {

namespace {
// Classes are never destroyed, as in any dynamic runtime: methods hold raw
// pointers to them.
std::deque<std::unique_ptr<Class>>& classes()
{
    static std::deque<std::unique_ptr<Class>> all;
    return all;
}
}  // namespace

std::optional<QVariant> Object::send(const Selector& selector, const QVariantList& arguments)
{
    Method* method = isa_ ? isa_->instanceMethod(selector) : nullptr;
    // A method with an empty implementation counts as unanswered here, though respondsTo() still
    // reports it.
    if (!method || !method->implementation) return std::nullopt;
    return method->implementation(*this, arguments);
}

bool Object::respondsTo(const Selector& selector) const
{
    return isa_ && isa_->instanceMethod(selector) != nullptr;
}

Class::Class(QString name, Class* superclass, Class* metaclass, bool isMetaclass)
    : Object(metaclass), name_(std::move(name)), superclass_(superclass), isMetaclass_(isMetaclass)
{
}

Class& Class::create(const QString& name, Class* superclass)
{
    // Linking the metaclasses in parallel is what lets a subclass inherit class methods; a root's
    // metaclass ends the chain.
    Class* superMeta = superclass ? &superclass->metaclass() : nullptr;
    // A metaclass has no class of its own above it here: class methods of
    // class methods are not a thing this runtime needs.
    classes().push_back(std::unique_ptr<Class>(new Class(name, superMeta, nullptr, true)));
    Class* meta = classes().back().get();
    classes().push_back(std::unique_ptr<Class>(new Class(name, superclass, meta, false)));
    return *classes().back();
}

Method* Class::ownMethod(const Selector& selector)
{
    const auto it = methods_.find(selector);
    return it == methods_.end() ? nullptr : it->second.get();
}

Method* Class::instanceMethod(const Selector& selector)
{
    for (Class* cls = this; cls; cls = cls->superclass_) {
        if (Method* method = cls->ownMethod(selector)) return method;
    }
    return nullptr;
}

bool Class::addMethod(const Selector& selector, Implementation implementation, const QString& typeEncoding)
{
    if (ownMethod(selector)) return false;
    methods_.emplace(selector, std::make_unique<Method>(Method{selector, std::move(implementation), typeEncoding}));
    return true;
}

// An inherited method is overridden but not returned, so a caller that wants to call through to it
// must fetch it separately.
Implementation Class::replaceMethod(const Selector& selector, Implementation implementation, const QString& typeEncoding)
{
    if (Method* own = ownMethod(selector)) {
        Implementation previous = std::move(own->implementation);
        own->implementation = std::move(implementation);
        return previous;
    }
    addMethod(selector, std::move(implementation), typeEncoding);
    return {};
}

void Class::exchangeImplementations(Method& first, Method& second)
{
    std::swap(first.implementation, second.implementation);
}

}  // namespace Platform::MethodRuntime

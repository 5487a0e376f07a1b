#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Platform::MethodRuntime {

class Object;
class Class;

using Selector = QString;
// A method body: the receiver (an instance, or the class itself for class
// methods) and the arguments.
using Implementation = std::function<QVariant(Object& self, const QVariantList& arguments)>;

// One entry of a class's method table. Exchanging implementations changes
// the entry in place, so every class that inherits it sees the change.
struct Method {
    Selector selector;
    Implementation implementation;
    QString typeEncoding;
};

// Anything that receives messages: dispatch starts at its class.
class Object {
public:
    explicit Object(Class* isa) : isa_(isa) {}
    virtual ~Object() = default;

    Class* isa() const { return isa_; }

    // Looks the selector up from the receiver's class upwards and calls it;
    // absent when nothing responds.
    std::optional<QVariant> send(const Selector& selector, const QVariantList& arguments = {});
    bool respondsTo(const Selector& selector) const;

private:
    Class* isa_;
};

// A class with its own instance methods, a superclass and a metaclass that
// holds its class methods. Classes live as long as the program and are meant
// to be built and changed on one thread.
class Class : public Object {
public:
    // A root class when `superclass` is null.
    static Class& create(const QString& name, Class* superclass = nullptr);

    QString name() const { return name_; }
    Class* superclass() const { return superclass_; }
    // Where the class methods live; its superclass is the superclass's metaclass.
    Class& metaclass() const { return *isa(); }
    bool isMetaclass() const { return isMetaclass_; }

    // The method for the selector, own or inherited; null when there is none.
    Method* instanceMethod(const Selector& selector);
    Method* classMethod(const Selector& selector) { return metaclass().instanceMethod(selector); }
    // Only the class's own method, never an inherited one.
    Method* ownMethod(const Selector& selector);

    // Adds an own method; false (and nothing changes) when the class already
    // has its own method under the selector. An inherited one is overridden.
    bool addMethod(const Selector& selector, Implementation implementation, const QString& typeEncoding);
    // Sets the own method's implementation, adding the method when the class
    // has none of its own; gives back the previous own implementation.
    Implementation replaceMethod(const Selector& selector, Implementation implementation, const QString& typeEncoding);

    // Swaps the implementations of two table entries; their type encodings stay.
    static void exchangeImplementations(Method& first, Method& second);

    // Makes an instance of this class.
    std::unique_ptr<Object> makeInstance() { return std::make_unique<Object>(this); }

private:
    Class(QString name, Class* superclass, Class* metaclass, bool isMetaclass);

    QString name_;
    Class* superclass_;
    bool isMetaclass_;
    std::map<Selector, std::unique_ptr<Method>> methods_;
};

}  // namespace Platform::MethodRuntime

/*
 * Exercises a runtime in which classes are built by name and methods are added, replaced and
 * looked up while the program runs. The tests build a base class and a subclass, give them
 * implementations that answer with a fixed text, and send selectors to see whose implementation
 * answers. Instance methods sit on the class and class methods on its metaclass, and both lookups
 * climb the superclasses.
 */
#include "Platform/MethodRuntime.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using namespace Platform::MethodRuntime;

namespace {
// The text is captured by value, so the implementation can outlive the call that made it. Receiver
// and arguments are ignored: the answer tells only which implementation was found.
Implementation answering(const QString& text)
{
    return [text](Object&, const QVariantList&) { return QVariant(text); };
}

QString answer(Object& receiver, const Selector& selector)
{
    const auto result = receiver.send(selector);
    return result ? result->toString() : QStringLiteral("<none>");
}
}  // namespace

class MethodRuntimeTest : public QObject {
    Q_OBJECT

private slots:
    void lookUpFollowsTheSuperclasses()
    {
        Class& base = Class::create(QStringLiteral("LookUpBase"));
        Class& sub = Class::create(QStringLiteral("LookUpSub"), &base);
        QVERIFY(base.addMethod(QStringLiteral("name"), answering(QStringLiteral("base")), QStringLiteral("@@:")));
        QVERIFY(base.metaclass().addMethod(QStringLiteral("make"), answering(QStringLiteral("made")), QStringLiteral("@@:")));

        QCOMPARE(sub.superclass(), &base);
        QCOMPARE(sub.metaclass().superclass(), &base.metaclass());
        QVERIFY(sub.metaclass().isMetaclass());
        // The subclass finds the very method of its base, while its own table stays empty, as the
        // next check shows.
        QCOMPARE(sub.instanceMethod(QStringLiteral("name")), base.ownMethod(QStringLiteral("name")));
        QCOMPARE(sub.ownMethod(QStringLiteral("name")), nullptr);
        QCOMPARE(sub.classMethod(QStringLiteral("make")), base.classMethod(QStringLiteral("make")));
        // A class method is found only through the metaclass, so instances do not answer to it.
        QCOMPARE(sub.instanceMethod(QStringLiteral("make")), nullptr);

        auto instance = sub.makeInstance();
        QCOMPARE(answer(*instance, QStringLiteral("name")), QStringLiteral("base"));
        // The class itself is the receiver here, so the lookup starts at its metaclass and climbs
        // to the base's.
        QCOMPARE(answer(sub, QStringLiteral("make")), QStringLiteral("made"));
        QVERIFY(!instance->respondsTo(QStringLiteral("missing")));
        QCOMPARE(answer(*instance, QStringLiteral("missing")), QStringLiteral("<none>"));
    }

    void addOverridesButNeverReplaces()
    {
        Class& base = Class::create(QStringLiteral("AddBase"));
        Class& sub = Class::create(QStringLiteral("AddSub"), &base);
        base.addMethod(QStringLiteral("name"), answering(QStringLiteral("base")), QStringLiteral("@@:"));

        // A class that already has the selector refuses a second add, and "base" keeps answering
        // below.
        QVERIFY(!base.addMethod(QStringLiteral("name"), answering(QStringLiteral("again")), QStringLiteral("@@:")));
        // An inherited method does not stand in the way of an add, and the override keeps the
        // encoding it was given.
        QVERIFY(sub.addMethod(QStringLiteral("name"), answering(QStringLiteral("sub")), QStringLiteral("v@:")));
        QCOMPARE(sub.ownMethod(QStringLiteral("name"))->typeEncoding, QStringLiteral("v@:"));

        auto baseInstance = base.makeInstance();
        auto subInstance = sub.makeInstance();
        QCOMPARE(answer(*baseInstance, QStringLiteral("name")), QStringLiteral("base"));
        QCOMPARE(answer(*subInstance, QStringLiteral("name")), QStringLiteral("sub"));
    }

    void replaceGivesBackTheOwnImplementation()
    {
        Class& base = Class::create(QStringLiteral("ReplaceBase"));
        Class& sub = Class::create(QStringLiteral("ReplaceSub"), &base);
        base.addMethod(QStringLiteral("name"), answering(QStringLiteral("base")), QStringLiteral("@@:"));

        // Not its own yet: added, nothing to give back.
        QVERIFY(!sub.replaceMethod(QStringLiteral("name"), answering(QStringLiteral("first")), QStringLiteral("@@:")));
        // The call before gave the subclass a method of its own, so this one hands back "first",
        // not the inherited "base".
        const Implementation previous =
            sub.replaceMethod(QStringLiteral("name"), answering(QStringLiteral("second")), QStringLiteral("i@:"));
        auto instance = sub.makeInstance();
        // The replaced implementation stays callable on its own, without a lookup.
        QCOMPARE(previous(*instance, {}).toString(), QStringLiteral("first"));
        QCOMPARE(answer(*instance, QStringLiteral("name")), QStringLiteral("second"));
        // The type encoding of an existing method stays.
        QCOMPARE(sub.ownMethod(QStringLiteral("name"))->typeEncoding, QStringLiteral("@@:"));
        auto baseInstance = base.makeInstance();
        QCOMPARE(answer(*baseInstance, QStringLiteral("name")), QStringLiteral("base"));
    }
};

ZARN_TEST_GUILESS_MAIN(MethodRuntimeTest)
#include "tst_MethodRuntime.moc"

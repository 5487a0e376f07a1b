#pragma once

// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN, with every test
// function guarded, and every Platform::waitFor bounded to kTestWaitBound. In
// Qt 6.4 an exception that leaves a test function is reported as "Caught
// unhandled exception" and rethrown out of QTest::qExec: the executable
// aborts, and no later row or test function runs. Under these mains it fails
// that row with what was thrown, and the run goes on with the next one.
//
// A test's own main runs a ZarnTest::Guarded<Test> in place of its Test.
//
// QTest calls each test function through the meta-object the test object
// reports; the guarded test reports a copy of its class's meta-object whose
// call function catches.

#include "tests/support/TestAwait.h"

#include <QtTest>

#include <chrono>
#include <exception>

namespace ZarnTest {

// Long enough for any awaited step of a test under a sanitizer on a loaded
// machine, short enough that a lost notice fails its row well before ctest's
// time-out; a step known to take longer sets its own Platform::ScopedWaitBound.
inline constexpr std::chrono::seconds kTestWaitBound{30};

template <typename Test>
class Guarded final : public Test {
public:
    const QMetaObject* metaObject() const override { return &guardedMetaObject(); }

private:
    const Platform::ScopedWaitBound waitBound_{kTestWaitBound};

    static const QMetaObject& guardedMetaObject()
    {
        static const QMetaObject guarded = [] {
            QMetaObject copy = Test::staticMetaObject;
            copy.d.static_metacall = &callGuarded;
            return copy;
        }();
        return guarded;
    }

    static void callGuarded(QObject* object, QMetaObject::Call call, int index, void** arguments)
    {
        try {
            Test::staticMetaObject.d.static_metacall(object, call, index, arguments);
        } catch (...) {
            QTest::qFail(qPrintable(QStringLiteral("threw: ") + describeException(std::current_exception())),
                         __FILE__, __LINE__);
        }
    }
};

}  // namespace ZarnTest

#define ZARN_TEST_MAIN(TestObject) QTEST_MAIN(::ZarnTest::Guarded<TestObject>)
#define ZARN_TEST_GUILESS_MAIN(TestObject) QTEST_GUILESS_MAIN(::ZarnTest::Guarded<TestObject>)
#define ZARN_TEST_APPLESS_MAIN(TestObject) QTEST_APPLESS_MAIN(::ZarnTest::Guarded<TestObject>)

#pragma once

// Waits bounded by the clock. QTRY_*_WITH_TIMEOUT (Qt 6.4) counts steps of
// 50 ms, not time: where the condition itself takes a while (a window list, a
// screenshot, a database read), a "60 s" wait runs for many minutes. These
// end at their deadline however long each look takes.
#include <QDeadlineTimer>
#include <QtTest>

#define ZARN_TRY_VERIFY2_WITHIN(expr, message, timeoutMs)                               \
    do {                                                                                \
        const QDeadlineTimer zarnDeadline(timeoutMs);                                   \
        while (!(expr) && !zarnDeadline.hasExpired() && !QTest::currentTestFailed())    \
            QTest::qWait(50);                                                           \
        QVERIFY2(expr, message);                                                        \
    } while (false)

#define ZARN_TRY_VERIFY_WITHIN(expr, timeoutMs) ZARN_TRY_VERIFY2_WITHIN(expr, #expr, timeoutMs)

#define ZARN_TRY_COMPARE_WITHIN(actual, expected, timeoutMs)                                     \
    do {                                                                                         \
        const QDeadlineTimer zarnDeadline(timeoutMs);                                            \
        while (!((actual) == (expected)) && !zarnDeadline.hasExpired() && !QTest::currentTestFailed()) \
            QTest::qWait(50);                                                                    \
        QCOMPARE(actual, expected);                                                              \
    } while (false)

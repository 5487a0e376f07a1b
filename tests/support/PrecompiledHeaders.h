#pragma once

// The library headers that nearly every test includes, compiled once for all
// test executables (tests/CMakeLists.txt). Only the modules that every test
// links (those Platform links) belong here: a further module's headers would
// change what a test without it compiles to (qApp, for one, becomes a cast to
// QApplication once QtWidgets is seen). And only headers that read none of the
// QT_<module>_LIB or QT_TESTCASE_* macros: those differ between the tests, and
// a header that reads them would make the compiled form unfit for the tests
// that define them otherwise. That keeps out QtTest, which the tests include
// themselves. Our own headers stay out too, so that changing one rebuilds
// only the tests that include it.

#include <QtConcurrent>
#include <QtCore>
#include <QtDBus>
#include <QtGui>
#include <QtNetwork>

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

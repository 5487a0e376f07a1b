#pragma once

// The library headers that nearly every test includes, compiled once for all
// test executables (tests/CMakeLists.txt). Only headers that read none of the
// QT_<module>_LIB or QT_TESTCASE_* macros belong here: those differ between
// the tests, and a header that reads them would make the compiled form unfit
// for the tests that define them otherwise. That keeps out QtTest (the tests
// include it themselves) and the module headers of QtSql and QtHttpServer.
// Our own headers stay out too, so that changing one rebuilds only the tests
// that include it.

#include <QtConcurrent>
#include <QtCore>
#include <QtDBus>
#include <QtGui>
#include <QtNetwork>
#include <QtWidgets>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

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

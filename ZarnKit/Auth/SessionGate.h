#pragma once

#include <QCoroTask>

namespace ZarnKit {

// Whether the sign-in session is in place. The program's start closes it
// before the tray icon and the settings window can act, and opens it once the
// sign-in manager is installed (or the start has gone on without one): the
// catalogue requests and the favourites wait for it before they ask who is
// signed in, so that nothing goes out as anonymous meanwhile. Open from the
// start where nothing closes it (tools, tests). Any thread; waiters resume on
// their own thread's event loop.
class SessionGate {
public:
    static void close();
    static void open();
    static bool isOpen();
    // Returns once the gate is open (at once when it is).
    static QCoro::Task<> opened();
};

}  // namespace ZarnKit

// Starts a program and tells when its tray icon is mapped inside the tray host,
// from the X events (no polling): the clock starts right before the fork, and
// stops when a window carrying the child's _NET_WM_PID has been reparented
// away from the root window and is viewable. Meant for a session without a
// window manager (the test session), where nothing else reparents windows.
//
//   zarn-bench-tray-icon-watch [--timeout S] PROGRAM [ARGUMENTS...]
//
// Prints "pid <child>" at once and "icon <seconds>" (or "icon none: <why>")
// on standard output, and "forked at <CLOCK_MONOTONIC seconds>" on standard
// error; then stays the child's parent: SIGTERM and SIGINT are passed on to
// it, and its exit status becomes this program's.
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t forwardedSignal = 0;
pid_t child = -1;

void forward(int signalNumber)
{
    forwardedSignal = signalNumber;
    if (child > 0) ::kill(child, signalNumber);
}

double seconds(const timespec& from, const timespec& to)
{
    return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) / 1e9;
}

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool ownedBy(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return false;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == uint32_t(pid);
}

bool viewable(xcb_connection_t* connection, xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Seconds from `started` to the icon, or a negative value with `why` set.
double watchForIcon(xcb_connection_t* connection, xcb_window_t root, const timespec& started, double timeout,
                    const char*& why)
{
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    xcb_window_t icon = XCB_WINDOW_NONE;
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, FreeDeleter<xcb_generic_event_t>> owned(event);
            const uint8_t type = event->response_type & 0x7f;
            xcb_window_t candidate = XCB_WINDOW_NONE;
            if (type == XCB_REPARENT_NOTIFY) {
                const auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
                if (reparent->parent != root && ownedBy(connection, reparent->window, pidAtom, child)) {
                    icon = reparent->window;
                    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(connection, icon, XCB_CW_EVENT_MASK, &mask);
                    candidate = icon;
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (map->window == icon) candidate = icon;
            }
            if (candidate != XCB_WINDOW_NONE && viewable(connection, candidate)) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                return seconds(started, now);
            }
        }
        if (xcb_connection_has_error(connection)) {
            why = "the X connection failed";
            return -1;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            why = "the program exited before its icon showed";
            return -1;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (seconds(started, now) >= timeout) {
            why = "no icon within the time-out";
            return -1;
        }
        pollfd wait{fd, POLLIN, 0};
        ::poll(&wait, 1, 50);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    double timeout = 20;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
        timeout = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "Usage: %s [--timeout S] PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "Cannot open the X display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    struct sigaction action{};
    action.sa_handler = forward;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        ::close(xcb_get_file_descriptor(connection));
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        ::execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }
    // For setting a program's own CLOCK_MONOTONIC time stamps against the start.
    std::fprintf(stderr, "forked at %.6f\n", double(started.tv_sec) + double(started.tv_nsec) / 1e9);
    std::printf("pid %d\n", int(child));
    std::fflush(stdout);

    const char* why = "";
    const double elapsed = watchForIcon(connection, root, started, timeout, why);
    if (elapsed >= 0) {
        std::printf("icon %.4f\n", elapsed);
    } else {
        std::printf("icon none: %s\n", why);
    }
    std::fflush(stdout);
    xcb_disconnect(connection);
    if (child < 0) return 1;

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

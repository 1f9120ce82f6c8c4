// Waits for the next top-level window to be mapped on the X display and prints the wall-clock
// time of its MapNotify (CLOCK_REALTIME, nanoseconds): the moment the window system puts a
// started program's window on the screen. Prints "ready" once it listens, so that the caller
// starts the program after that; exits 1 after the timeout without a window.
//
//   mapwatch [timeout-ms]        (default 10000)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <xcb/xcb.h>

namespace {

long long nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

int main(int argc, char *argv[])
{
    const long long timeoutNs = (argc > 1 ? std::atoll(argv[1]) : 10000) * 1000000LL;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "mapwatch: cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: once it has an answer, the server sends us every map from here on.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    const long long deadline = nowNs() + timeoutNs;
    for (long long left = timeoutNs; left > 0; left = deadline - nowNs()) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const bool mapped =
                (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
            free(event);
            if (mapped) { // tool tips and menus are override-redirect; a main window is not
                std::printf("mapped_ns %lld\n", nowNs());
                return 0;
            }
        }
        if (xcb_connection_has_error(connection))
            return 2;
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left / 1000000 + 1));
    }
    std::fprintf(stderr, "mapwatch: no window mapped in time\n");
    return 1;
}

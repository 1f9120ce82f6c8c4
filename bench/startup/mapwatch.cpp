// Waits for the next top-level window to be mapped on the X display and prints the wall-clock
// times (CLOCK_REALTIME, nanoseconds) of two moments in a started program's start:
//   mapped_ns   its MapNotify: the window system puts the window on the screen;
//   drawn_ns    the first drawing into it after that (a DAMAGE report): its first frame.
// Prints "ready" once it listens, so that the caller starts the program after that; exits 1
// when the timeout passes first.
//
//   mapwatch [timeout-ms]        (default 10000)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

long long nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The pixel at (5, 5) of the window, as the server holds it; 0 when it cannot be read.
uint32_t pixelOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 5, 5, 1, 1, ~0u),
        nullptr);
    uint32_t pixel = 0;
    if (image && xcb_get_image_data_length(image) >= 4) {
        const uint8_t *data = xcb_get_image_data(image);
        pixel = data[0] | data[1] << 8 | data[2] << 16;
    }
    free(image);
    return pixel;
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
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "mapwatch: the display has no DAMAGE extension\n");
        return 2;
    }
    free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1),
                                        nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: once it has an answer, the server sends us every map from here on.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    // The program draws only after the server has told it of the map (an Expose event, sent
    // with our MapNotify), so a damage watch set up at once sees its first frame. The server
    // itself fills the window's ground first, which is damage too: the frame is the first
    // drawing that changes the pixel seen at the map.
    bool mapped = false;
    xcb_window_t window = 0;
    uint32_t ground = 0;
    const long long deadline = nowNs() + timeoutNs;
    for (long long left = timeoutNs; left > 0; left = deadline - nowNs()) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const int type = event->response_type & 0x7f;
            if (!mapped && type == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                // Tool tips and menus are override-redirect; a main window is not.
                if (!map->override_redirect) {
                    std::printf("mapped_ns %lld\n", nowNs());
                    std::fflush(stdout);
                    mapped = true;
                    window = map->window;
                    xcb_damage_create(connection, xcb_generate_id(connection), window,
                                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    ground = pixelOf(connection, window);
                }
            } else if (mapped && type == damage->first_event + XCB_DAMAGE_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                xcb_damage_subtract(connection, notify->damage, XCB_NONE, XCB_NONE);
                if (pixelOf(connection, window) != ground) {
                    std::printf("drawn_ns %lld\n", nowNs());
                    free(event);
                    return 0;
                }
            }
            free(event);
        }
        if (xcb_connection_has_error(connection))
            return 2;
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left / 1000000 + 1));
    }
    std::fprintf(stderr, "mapwatch: %s\n",
                 mapped ? "the window was not drawn in time" : "no window mapped in time");
    return 1;
}

// Looks at and closes top-level windows on a virtual display without a window manager:
//   hub_window_probe mapped PREFIX   prints "mapped" or "unmapped" for the first window whose title
//                                    starts with PREFIX, "missing" when there is none
//   hub_window_probe close PREFIX    asks that window to close, as a window manager's close button does
//   hub_window_probe pixels X Y W H  writes that part of the screen as it shows (after the compositor) to
//                                    standard output as a binary PPM picture
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

std::string title(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t utf8)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, utf8, 0, 1024), nullptr);
    std::string text;
    if (reply)
        text.assign(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
}

} // namespace

// Reading the root window's contents is what a screen grab does, without a PNG to decode afterwards.
int pixels(int x, int y, int width, int height)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) || width <= 0 || height <= 0)
        return 2;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), ~0u),
        nullptr);
    if (!image || image->depth != 24 || xcb_get_image_data_length(image) < width * height * 4) {
        std::free(image);
        return 2;
    }
    const uint8_t *data = xcb_get_image_data(image);
    std::printf("P6\n%d %d\n255\n", width, height);
    std::string row(std::size_t(width) * 3, '\0');
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const uint8_t *pixel = data + (std::size_t(j) * width + i) * 4; // B G R X
            row[std::size_t(i) * 3] = char(pixel[2]);
            row[std::size_t(i) * 3 + 1] = char(pixel[1]);
            row[std::size_t(i) * 3 + 2] = char(pixel[0]);
        }
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    std::free(image);
    xcb_disconnect(connection);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 6 && std::string(argv[1]) == "pixels")
        return pixels(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc != 3)
        return 2;
    const std::string command = argv[1];
    const std::string prefix = argv[2];
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return 2;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    xcb_window_t found = XCB_WINDOW_NONE;
    for (int i = 0; i < count && found == XCB_WINDOW_NONE; ++i) {
        if (title(connection, children[i], netName, utf8).rfind(prefix, 0) == 0)
            found = children[i];
    }
    std::free(tree);
    if (found == XCB_WINDOW_NONE) {
        std::puts("missing");
        return command == "mapped" ? 0 : 1;
    }
    if (command == "mapped") {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, found), nullptr);
        std::puts(attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE ? "mapped" : "unmapped");
        std::free(attributes);
        return 0;
    }
    if (command == "close") {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = found;
        event.type = atom(connection, "WM_PROTOCOLS");
        event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, found, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(connection);
        xcb_disconnect(connection);
        return 0;
    }
    return 2;
}

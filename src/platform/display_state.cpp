/*
 * Asks an X server over xcb whether its display is powered, using the DPMS extension. main()
 * reuses the application's own X connection when Qt runs on xcb, and otherwise opens a connection
 * to the $DISPLAY server and closes it again. read() picks the screen's root window, and
 * powerLevel() queries DPMS.
 */
#include "platform/display_state.h"

#include <QGuiApplication>

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace pebbo {

namespace {

// xcb reply structs are allocated with malloc and must be released with free, which this pointer
// type does when it leaves scope.
template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPointer<Reply> owned(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

std::optional<DisplayState::Power> powerLevel(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_dpms_id);
    // No extension, no DPMS capability, a failed reply or DPMS switched off all give nullopt,
    // which DisplayState counts as awake.
    if (!extension || !extension->present)
        return std::nullopt;
    const auto capable = owned(xcb_dpms_capable_reply(connection, xcb_dpms_capable(connection), nullptr));
    if (!capable || !capable->capable)
        return std::nullopt;
    const auto info = owned(xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr));
    if (!info || !info->state)
        return std::nullopt;
    switch (info->power_level) {
    case XCB_DPMS_DPMS_MODE_STANDBY:
        return DisplayState::Power::standby;
    case XCB_DPMS_DPMS_MODE_SUSPEND:
        return DisplayState::Power::suspend;
    case XCB_DPMS_DPMS_MODE_OFF:
        return DisplayState::Power::off;
    // Any level other than standby, suspend or off counts as on.
    default:
        return DisplayState::Power::on;
    }
}

DisplayState read(xcb_connection_t *connection, int screenNumber)
{
    DisplayState state;
    if (!connection || xcb_connection_has_error(connection))
        return state;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps through the screens to the requested number; if fewer exist, rem reaches 0 and the
    // state stays unconnected.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0 || !screens.data)
        return state;
    state.displayID = screens.data->root;
    state.connected = true;
    state.power = powerLevel(connection);
    return state;
}

} // namespace

DisplayState DisplayState::main()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection())
        return read(x11->connection(), 0);
    // Not on the xcb platform (tests run offscreen): ask the server $DISPLAY names, if any.
    int screen = 0;
    // xcb_connect returns a connection object even when it fails; read() checks it with
    // xcb_connection_has_error, and it is disconnected either way.
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    const DisplayState state = read(connection, screen);
    xcb_disconnect(connection);
    return state;
}

} // namespace pebbo

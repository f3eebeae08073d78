#include "platform/floating_panel.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QWindow>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace pebbo {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// A compositing manager owns _NET_WM_CM_S<screen>; without one, transparent pixels show black. Each
// question is a round trip to the server and a walking pet's shape changes with its pictures, so the
// answer is kept for a second.
bool compositorRunning(xcb_connection_t *connection)
{
    static xcb_connection_t *askedOn = nullptr;
    static xcb_atom_t selection = XCB_ATOM_NONE;
    static QElapsedTimer sinceAsked;
    static bool owned = false;
    if (connection != askedOn) {
        askedOn = connection;
        selection = atom(connection, "_NET_WM_CM_S0");
        sinceAsked.invalidate();
    }
    if (sinceAsked.isValid() && sinceAsked.elapsed() < 1000)
        return owned;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    owned = reply && reply->owner != XCB_NONE;
    free(reply);
    sinceAsked.start();
    return owned;
}

// Qt answers each ConfigureNotify of a top-level window with round trips to the server: it asks where
// the window is, and then for the frame round it once more (query_tree, translate_coordinates and
// get_geometry). A walking pet moves its panel at every frame, so that is several round trips a frame.
// For a panel we moved ourselves, still a child of the root window (nothing reparented it into a frame),
// the event's own position is the true one and the frame is unchanged: Qt is told the new place
// directly. Anything else (a resize, a window manager's synthetic event, another screen) goes through Qt.
class PanelMoves : public QAbstractNativeEventFilter {
public:
    static PanelMoves &instance()
    {
        static PanelMoves moves;
        if (moves.m_installedOn != QCoreApplication::instance()) {
            moves.m_installedOn = QCoreApplication::instance();
            moves.m_windows.clear();
            moves.m_reparented.clear();
            if (moves.m_installedOn)
                moves.m_installedOn->installNativeEventFilter(&moves);
        }
        return moves;
    }

    void watch(QWindow *window) { m_windows.insert(xcb_window_t(window->winId()), window); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (m_windows.isEmpty() || eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        const bool synthetic = event->response_type & 0x80;
        switch (event->response_type & 0x7f) {
        case XCB_REPARENT_NOTIFY: {
            auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
            if (m_windows.contains(reparent->window)) {
                if (isRoot(reparent->parent))
                    m_reparented.remove(reparent->window);
                else
                    m_reparented.insert(reparent->window);
            }
            return false;
        }
        case XCB_DESTROY_NOTIFY: {
            auto *destroyed = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            if (destroyed->event == destroyed->window) {
                m_windows.remove(destroyed->window);
                m_reparented.remove(destroyed->window);
            }
            return false;
        }
        case XCB_CONFIGURE_NOTIFY:
            return !synthetic && moved(reinterpret_cast<xcb_configure_notify_event_t *>(event));
        default:
            return false;
        }
    }

private:
    bool moved(const xcb_configure_notify_event_t *event)
    {
        if (event->event != event->window || m_reparented.contains(event->window))
            return false;
        const auto found = m_windows.constFind(event->window);
        if (found == m_windows.cend())
            return false;
        QWindow *window = found->data();
        QPlatformWindow *platform = window ? window->handle() : nullptr;
        if (!platform || xcb_window_t(platform->winId()) != event->window)
            return false;
        const QRect place(event->x, event->y, event->width, event->height);
        const QScreen *screen = window->screen();
        if (place.size() != platform->geometry().size() || !screen || !screen->handle()
            || !screen->handle()->geometry().contains(place.center()))
            return false;
        QWindowSystemInterface::handleGeometryChange(window, place);
        return true;
    }

    static bool isRoot(xcb_window_t window)
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection)
            return false;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it)) {
            if (it.data->root == window)
                return true;
        }
        return false;
    }

    QPointer<QCoreApplication> m_installedOn;
    QHash<xcb_window_t, QPointer<QWindow>> m_windows;
    QSet<xcb_window_t> m_reparented;
};

} // namespace

FloatingPanel::FloatingPanel(QWidget *parent, Shadow shadow)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                          | (shadow == Shadow::none ? Qt::NoDropShadowWindowHint : Qt::WindowFlags()))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
}

QList<QRect> FloatingPanel::opaqueRectangles(const QImage &source, int alphaThreshold)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QList<QRect> rects;
    std::vector<std::pair<int, int>> previousRuns;
    QList<qsizetype> open; // indexes into rects of the runs on the previous row
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < image.width();) {
            while (x < image.width() && qAlpha(line[x]) < alphaThreshold)
                ++x;
            const int start = x;
            while (x < image.width() && qAlpha(line[x]) >= alphaThreshold)
                ++x;
            if (x > start)
                runs.emplace_back(start, x - start);
        }
        if (runs == previousRuns) {
            for (qsizetype index : open)
                rects[index].setHeight(rects[index].height() + 1);
            continue;
        }
        open.clear();
        for (const auto &[start, width] : runs) {
            open.append(rects.size());
            rects.append(QRect(start, y, width, 1));
        }
        previousRuns = std::move(runs);
    }
    return rects;
}

QList<QRect> FloatingPanel::mappedRectangles(const QImage &frame, const QRect &frameRect, int alphaThreshold)
{
    QList<QRect> rects;
    if (!frame.isNull() && frame.width() > 0 && frame.height() > 0) {
        const double sx = double(frameRect.width()) / frame.width();
        const double sy = double(frameRect.height()) / frame.height();
        for (const QRect &r : opaqueRectangles(frame, alphaThreshold)) {
            const QRect mapped(frameRect.x() + int(r.x() * sx), frameRect.y() + int(r.y() * sy),
                               qMax(1, int(std::ceil(r.width() * sx))), qMax(1, int(std::ceil(r.height() * sy))));
            rects.append(mapped);
        }
    }
    return rects;
}

void FloatingPanel::setInputShapeFromAlpha(const QImage &frame, const QRect &frameRect, int alphaThreshold)
{
    m_inputRects = mappedRectangles(frame, frameRect, alphaThreshold);
    m_hasShape = true;
    applyShape();
}

void FloatingPanel::setInputRects(const QList<QRect> &rects)
{
    if (m_hasShape && m_shapeApplied && rects == m_inputRects)
        return;
    ++m_shapeChanges;
    m_inputRects = rects;
    m_hasShape = true;
    applyShape();
}

void FloatingPanel::setOutlineFromAlpha(const QImage &picture, const QRect &pictureRect, int alphaThreshold)
{
    m_outlineRects = mappedRectangles(picture, pictureRect, alphaThreshold);
    applyShape();
}

void FloatingPanel::setOutlineRects(const QList<QRect> &rects)
{
    m_outlineRects = rects;
    applyShape();
}

void FloatingPanel::moveTo(QPoint position)
{
    QWindow *handle = windowHandle();
    if (!handle || !x11Connection() || !isVisible()) {
        move(position);
        return;
    }
    // The widget learns its new place from the window system's answer, as after any move.
    PanelMoves::instance().watch(handle);
    handle->setPosition(position);
}

void FloatingPanel::setIgnoresMouseEvents(bool ignores)
{
    if (m_ignoresMouse == ignores)
        return;
    m_ignoresMouse = ignores;
    applyShape();
}

void FloatingPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    makeSticky();
    applyShape();
}

void FloatingPanel::applyShape()
{
    xcb_connection_t *connection = x11Connection();
    // Without X11 there is no window system shape to keep up to date.
    m_shapeApplied = !connection;
    if (!connection || !windowHandle() || !isVisible())
        return;
    const auto window = xcb_window_t(winId());
    const double ratio = devicePixelRatioF();
    std::vector<xcb_rectangle_t> rects;
    if (!m_ignoresMouse) {
        if (!m_hasShape) {
            rects.push_back({0, 0, uint16_t(width() * ratio), uint16_t(height() * ratio)});
        } else {
            for (const QRect &r : m_inputRects)
                rects.push_back({int16_t(r.x() * ratio), int16_t(r.y() * ratio), uint16_t(std::ceil(r.width() * ratio)),
                                 uint16_t(std::ceil(r.height() * ratio))});
        }
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         uint32_t(rects.size()), rects.data());
    // Without a compositing manager the transparent pixels would show as a black box: cut the window
    // itself to the pet's outline.
    if ((m_hasShape || m_outlineRects) && !compositorRunning(connection)) {
        std::vector<xcb_rectangle_t> outline;
        for (const QRect &r : m_outlineRects ? *m_outlineRects : m_inputRects)
            outline.push_back({int16_t(r.x() * ratio), int16_t(r.y() * ratio), uint16_t(std::ceil(r.width() * ratio)),
                               uint16_t(std::ceil(r.height() * ratio))});
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0,
                             0, uint32_t(outline.size()), outline.data());
    }
    xcb_flush(connection);
    m_shapeApplied = true;
}

void FloatingPanel::makeSticky()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !windowHandle())
        return;
    const auto window = xcb_window_t(winId());
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t values[] = {atom(connection, "_NET_WM_STATE_STICKY"), atom(connection, "_NET_WM_STATE_ABOVE"),
                                 atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"), atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 4, values);
    // A window manager reads those properties when the window maps; once mapped, it wants requests.
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    for (const xcb_atom_t value : values) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state;
        event.data.data32[0] = 1; // _NET_WM_STATE_ADD
        event.data.data32[1] = value;
        event.data.data32[3] = 1; // from a normal application
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
}

} // namespace pebbo

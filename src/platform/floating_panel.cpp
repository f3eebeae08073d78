#include "platform/floating_panel.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstring>
#include <optional>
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

// The event mask this client has on a window; none when the server does not answer.
std::optional<uint32_t> eventMask(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!reply)
        return std::nullopt;
    const uint32_t mask = reply->your_event_mask;
    free(reply);
    return mask;
}

// Where the server has a window: its top-left corner on the root and its size; none when it is gone.
std::optional<QRect> serverGeometry(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry)
        return std::nullopt;
    const QSize size(geometry->width, geometry->height);
    xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr);
    free(geometry);
    if (!place)
        return std::nullopt;
    const QRect result(QPoint(place->dst_x, place->dst_y), size);
    free(place);
    return result;
}

// Qt answers each ConfigureNotify of a top-level window with round trips to the server: it asks where
// the window is, and then for the frame round it once more (query_tree, translate_coordinates and
// get_geometry). For a panel we moved ourselves, still a child of the root window (nothing reparented it
// into a frame), the event's own position is the true one and the frame is unchanged: Qt is told the new
// place directly. Anything else (a resize, a window manager's synthetic event, another screen) goes
// through Qt.
//
// A panel that moves frame after frame (a walking pet, a card following it, a drag) would still get an
// event back for every move: the ConfigureNotify (a window manager's synthetic one when it framed the
// panel) and a PropertyNotify for the size hints Qt writes with each move; each wakes Qt's event thread
// and then the main thread. For a run of moves the panel leaves StructureNotify, is moved with a plain
// configure request of ours, and Qt is told the new place at once. The run ends a quarter of a second
// after its last move, when the panel is shown or hidden, or as soon as Qt itself changed the window's
// geometry (a resize): the panel gets its mask back and Qt's idea is checked against the server's once.
class PanelMoves : public QAbstractNativeEventFilter {
public:
    static PanelMoves &instance()
    {
        static PanelMoves moves;
        if (moves.m_installedOn != QCoreApplication::instance()) {
            moves.m_installedOn = QCoreApplication::instance();
            moves.m_windows.clear();
            moves.m_reparented.clear();
            moves.m_runs.clear();
            if (moves.m_installedOn)
                moves.m_installedOn->installNativeEventFilter(&moves);
        }
        return moves;
    }

    // Moves a shown top-level window to `position` (Qt's global coordinates).
    void move(QWindow *window, QPoint position)
    {
        xcb_connection_t *connection = x11Connection();
        QPlatformWindow *platform = window->handle();
        const QRect place = QHighDpi::toNativeWindowGeometry(QRect(position, window->size()), window);
        const QScreen *screen = window->screen();
        // Qt must have seen the window mapped (a window manager maps it some time after it is shown), and
        // another screen is Qt's to handle.
        if (!connection || !platform || !window->isExposed() || !screen || !screen->handle()
            || !screen->handle()->geometry().contains(place.center())) {
            end(window);
            watch(window);
            window->setPosition(position);
            return;
        }
        const auto id = xcb_window_t(platform->winId());
        auto run = m_runs.find(id);
        if (run == m_runs.end()) {
            const std::optional<uint32_t> mask = eventMask(connection, id);
            if (!mask) {
                watch(window);
                window->setPosition(position);
                return;
            }
            const uint32_t quiet = *mask & ~uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &quiet);
            run = m_runs.insert(id, Run{window, *mask, {}, {}});
            keepWatch();
        }
        run->lastMove.start();
        const uint32_t values[] = {uint32_t(place.x()), uint32_t(place.y())};
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(connection);
        run->place = place;
        platform->QPlatformWindow::setGeometry(place);
        QWindowSystemInterface::handleGeometryChange(window, place);
    }

    // Ends the window's run of moves, if it has one.
    void end(QWindow *window)
    {
        if (QPlatformWindow *platform = window->handle())
            end(xcb_window_t(platform->winId()));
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

    struct Run {
        QPointer<QWindow> window;
        // Qt's own event mask on the window, given back when the run ends.
        uint32_t mask = 0;
        // Where the last move put it, in native pixels.
        QRect place;
        QElapsedTimer lastMove;
    };

    void end(xcb_window_t id)
    {
        const auto found = m_runs.constFind(id);
        if (found == m_runs.cend())
            return;
        const Run run = *found;
        m_runs.erase(found);
        xcb_connection_t *connection = x11Connection();
        QWindow *window = run.window.data();
        QPlatformWindow *platform = window ? window->handle() : nullptr;
        // A window that is gone took its mask with it (and its DestroyNotify, which it no longer selected).
        if (!connection || !platform || xcb_window_t(platform->winId()) != id) {
            m_windows.remove(id);
            m_reparented.remove(id);
            return;
        }
        xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &run.mask);
        // A window manager may have placed the panel elsewhere than asked, or Qt resized it meanwhile.
        if (const std::optional<QRect> actual = serverGeometry(connection, id)) {
            if (*actual != platform->geometry())
                platform->QPlatformWindow::setGeometry(*actual);
            QWindowSystemInterface::handleGeometryChange(window, *actual);
        }
    }

    // While runs go on, the main loop looks before each sleep for a geometry Qt changed itself, and a
    // timer ends the runs that stopped.
    void keepWatch()
    {
        if (m_watcher || !m_installedOn)
            return;
        m_watcher = new QObject(m_installedOn);
        auto *timer = new QTimer(m_watcher);
        timer->setInterval(250);
        QObject::connect(timer, &QTimer::timeout, m_watcher, [this] {
            for (const xcb_window_t id : m_runs.keys()) {
                const Run run = m_runs.value(id);
                if (!run.window || run.lastMove.hasExpired(200))
                    end(id);
            }
            if (m_runs.isEmpty())
                stopWatch();
        });
        timer->start();
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_watcher, [this] {
                for (const xcb_window_t id : m_runs.keys()) {
                    const Run run = m_runs.value(id);
                    const QPlatformWindow *platform = run.window ? run.window->handle() : nullptr;
                    if (!platform || platform->geometry() != run.place)
                        end(id);
                }
            }, Qt::DirectConnection);
        }
    }

    void stopWatch()
    {
        // Not from inside its own timer's signal: the watcher goes once the loop runs again.
        if (m_watcher)
            m_watcher->deleteLater();
        m_watcher = nullptr;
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
    QHash<xcb_window_t, Run> m_runs;
    QPointer<QObject> m_watcher;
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
    PanelMoves::instance().move(handle, position);
}

void FloatingPanel::setVisible(bool visible)
{
    // Qt must see the window map and unmap: a run of moves ends first.
    if (QWindow *handle = windowHandle(); handle && x11Connection())
        PanelMoves::instance().end(handle);
    QWidget::setVisible(visible);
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

#include "platform/floating_panel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <optional>

// A panel moved frame after frame on a real X server (a virtual display without a window manager): what
// the server shows and what Qt believes, while the moves come back as no events.
namespace {

using pebbo::FloatingPanel;

// Before the application object exists: a display means the X11 platform.
const bool onDisplay = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Runs the event loop as the program does, sleeping between events, until the condition holds.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(milliseconds))
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool structureNotify(const QWidget &panel)
{
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection(), xcb_get_window_attributes(connection(), xcb_window_t(panel.winId())), nullptr);
    const bool selected = reply && (reply->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    std::free(reply);
    return selected;
}

// Where the server has the window, on the root.
std::optional<QRect> serverPlace(const QWidget &panel)
{
    const auto window = xcb_window_t(panel.winId());
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr);
    if (!geometry)
        return std::nullopt;
    xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), window, geometry->root, 0, 0), nullptr);
    std::optional<QRect> result;
    if (place)
        result = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
    std::free(place);
    std::free(geometry);
    return result;
}

class FloatingPanelX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onDisplay || !connection())
            GTEST_SKIP() << "needs an X11 display";
        panel.resize(120, 90);
        panel.move(100, 100);
        panel.show();
        ASSERT_TRUE(waitUntil([this] { return panel.windowHandle()->isExposed(); }));
    }

    // A few frames' moves, each seen by the server and by Qt at once.
    void walk(QPoint from, int steps)
    {
        for (int step = 0; step < steps; ++step) {
            const QPoint target = from + QPoint(3 * step, step);
            panel.moveTo(target);
            EXPECT_EQ(serverPlace(panel), QRect(target, panel.size())) << "step " << step;
            EXPECT_TRUE(waitUntil([&] { return panel.pos() == target; })) << "step " << step;
        }
    }

    FloatingPanel panel;
};

TEST_F(FloatingPanelX11, ARunOfMovesReachesTheServerAndQtWithoutStructureEventsUntilItEnds)
{
    walk(QPoint(100, 100), 30);
    EXPECT_FALSE(structureNotify(panel)) << "out of StructureNotify while the moves go on";
    EXPECT_EQ(panel.windowHandle()->geometry(), QRect(QPoint(187, 129), panel.size()));
    // A moment after the last move the run ends by itself.
    EXPECT_TRUE(waitUntil([this] { return structureNotify(panel); }));
    EXPECT_EQ(serverPlace(panel), panel.geometry());
}

// Counts the resize events a widget gets, as its layout and backing store would see them.
class ResizeEvents : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            last = static_cast<QResizeEvent *>(event)->size();
        return false;
    }
    QSize last;
};

TEST_F(FloatingPanelX11, QtsOwnChangesDuringARunEndItBeforeTheLoopSleeps)
{
    struct Case {
        const char *name;
        std::function<void(QWidget &)> change;
        QRect expected;
    };
    const QList<Case> cases{
        {"a resize", [](QWidget &w) { w.resize(200, 160); }, QRect(130, 110, 200, 160)},
        {"a move through Qt", [](QWidget &w) { w.move(400, 300); }, QRect(400, 300, 120, 90)},
    };
    ResizeEvents resizes;
    panel.installEventFilter(&resizes);
    for (const Case &c : cases) {
        panel.resize(120, 90);
        ASSERT_TRUE(waitUntil([this] { return structureNotify(panel) && panel.size() == QSize(120, 90); })) << c.name;
        walk(QPoint(100, 100), 11);
        ASSERT_FALSE(structureNotify(panel)) << c.name;
        resizes.last = QSize();
        c.change(panel);
        // One turn of the loop, which sleeps a moment.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(structureNotify(panel)) << c.name << ": the run ended";
        EXPECT_TRUE(waitUntil([&] { return panel.geometry() == c.expected; })) << c.name;
        EXPECT_EQ(serverPlace(panel), c.expected) << c.name;
        if (c.expected.size() != QSize(120, 90)) {
            EXPECT_TRUE(waitUntil([&] { return resizes.last == c.expected.size(); })) << c.name << ": no resize event";
        }
    }
}

TEST_F(FloatingPanelX11, HidingEndsTheRunSoQtSeesTheWindowGoAndComeBack)
{
    walk(QPoint(100, 100), 5);
    panel.hide();
    EXPECT_TRUE(structureNotify(panel));
    panel.show();
    // Moved at once, before Qt saw the window mapped again: Qt must still see the map.
    panel.moveTo(QPoint(300, 200));
    EXPECT_TRUE(waitUntil([this] { return panel.windowHandle()->isExposed(); }));
    EXPECT_TRUE(waitUntil([this] { return panel.pos() == QPoint(300, 200); }));
    walk(QPoint(300, 200), 5);
    EXPECT_EQ(serverPlace(panel), QRect(QPoint(312, 204), panel.size()));
}

} // namespace

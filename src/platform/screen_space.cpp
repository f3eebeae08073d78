/*
 * Converts between Qt's y-down desktop coordinates and a y-up space whose origin is the main
 * screen's bottom-left corner. The constructor records that screen's left edge and its Qt bottom
 * edge. It then converts every screen's frames once, and all conversions use those two numbers.
 */
#include "platform/screen_space.h"

#include <QGuiApplication>
#include <QScreen>

namespace pebbo {

ScreenSpace::ScreenSpace(QList<QtScreen> screens)
{
    if (!screens.isEmpty()) {
        // With no screens both offsets stay 0, so the conversions only negate y.
        const QRect main = screens.first().geometry;
        m_mainLeft = main.x();
        // Example: a main screen at (0,0) sized 1920x1080 gives 1080, so Qt point (100,80) becomes
        // (100,1000).
        m_mainBottom = double(main.y()) + main.height();
    }
    for (const QtScreen &screen : screens)
        m_screens.append({fromQt(QRectF(screen.geometry)), fromQt(QRectF(screen.availableGeometry))});
}

ScreenSpace ScreenSpace::current()
{
    QList<QtScreen> screens;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.append({primary->geometry(), primary->availableGeometry()});
    // The primary is added first and skipped here, so it is listed first and only once.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens.append({screen->geometry(), screen->availableGeometry()});
    }
    return ScreenSpace(screens);
}

QPointF ScreenSpace::fromQt(QPointF point) const
{
    return {point.x() - m_mainLeft, m_mainBottom - point.y()};
}

QPointF ScreenSpace::toQt(QPointF point) const
{
    return {point.x() + m_mainLeft, m_mainBottom - point.y()};
}

QRectF ScreenSpace::fromQt(const QRectF &rect) const
{
    // The Qt bottom edge y+height becomes the y-up origin, so Qt (0,0,1920,1080) on that screen
    // maps to (0,0,1920,1080).
    return {rect.x() - m_mainLeft, m_mainBottom - (rect.y() + rect.height()), rect.width(), rect.height()};
}

QRectF ScreenSpace::toQt(const QRectF &rect) const
{
    return {rect.x() + m_mainLeft, m_mainBottom - (rect.y() + rect.height()), rect.width(), rect.height()};
}

std::optional<ScreenSpace::Screen> ScreenSpace::mainScreen() const
{
    if (m_screens.isEmpty())
        return std::nullopt;
    return m_screens.first();
}

std::optional<ScreenSpace::Screen> ScreenSpace::screenContaining(QPointF point) const
{
    for (const Screen &screen : m_screens) {
        const QRectF &f = screen.frame;
        // The test is half-open, and in y-up space bottom() is the upper edge. A point on a shared
        // edge therefore matches one neighbour, and on overlap the first listed screen wins.
        if (point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() && point.y() < f.bottom())
            return screen;
    }
    return std::nullopt;
}

} // namespace pebbo

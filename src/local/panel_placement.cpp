/*
 * Keeps a panel window's y-up place and size, and pushes them to the widgets only when the rounded
 * pixel geometry changes, counting each move. A resize is followed by a re-apply of the position,
 * because the Qt top-left depends on the height.
 */
#include "local/panel_placement.h"

#include "platform/screen_space.h"

#include <cmath>

namespace pebbo {

PanelPlacement::PanelPlacement(QWidget *panel, QWidget *content, QSizeF size)
    : m_panel(panel)
    , m_content(content)
    , m_size(size)
{
    // m_size already equals size, so this reports no change. m_appliedSize starts at -1 by -1, so
    // the widgets are still resized and placed once.
    setSize(size);
}

void PanelPlacement::setOrigin(QPointF origin)
{
    m_origin = origin;
    apply();
}

bool PanelPlacement::setSize(QSizeF size)
{
    // toSize rounds, so 120.4 by 80.6 becomes 120 by 81, and fractional changes that round alike
    // cause no resize.
    const QSize pixels = size.toSize();
    const bool changed = size != m_size;
    m_size = size;
    if (pixels != m_appliedSize) {
        m_appliedSize = pixels;
        if (m_panel)
            m_panel->resize(pixels);
        if (m_content)
            m_content->setGeometry(QRect(QPoint(0, 0), pixels));
    }
    // With y up the top-left corner Qt keeps moves when the height changes.
    apply();
    return changed;
}

void PanelPlacement::apply(bool force)
{
    const QRectF qtRect = ScreenSpace::current().toQt(QRectF(m_origin, m_size));
    // Rounds to whole pixels. The INT_MIN start position makes the first apply move the window.
    const QPoint position(int(std::lround(qtRect.left())), int(std::lround(qtRect.top())));
    if (position == m_appliedPosition && !force)
        return;
    m_appliedPosition = position;
    if (m_panel)
        m_panel->move(position);
    // Counts moves only, not resizes, and counts even when there is no panel.
    ++m_windowMoves;
}

QRectF PanelPlacement::visibleFrame(const ScreenSpace &space, QPointF point, const QRectF &fallback)
{
    if (const auto screen = space.screenContaining(point))
        return screen->visibleFrame;
    if (const auto main = space.mainScreen())
        return main->visibleFrame;
    return fallback;
}

} // namespace pebbo

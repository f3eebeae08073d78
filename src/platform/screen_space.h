#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <optional>

namespace pebbo {

// Screens in the system's geometry: points, y growing upwards, origin at the bottom-left corner of
// the main screen. This is the one place that converts to and from Qt's y-down coordinates.
class ScreenSpace {
public:
    struct Screen {
        QRectF frame;        // y-up
        QRectF visibleFrame; // y-up, without panels and docks
        bool operator==(const Screen &) const = default;
    };

    // Qt geometries (y down, logical pixels); the first one is the main screen.
    struct QtScreen {
        QRect geometry;
        QRect availableGeometry;
    };

    explicit ScreenSpace(QList<QtScreen> screens);
    // The screens of the running application, main (primary) screen first.
    static ScreenSpace current();

    QPointF fromQt(QPointF point) const;
    QPointF toQt(QPointF point) const;
    // A rectangle's origin is its top-left corner in Qt and its bottom-left corner here.
    QRectF fromQt(const QRectF &rect) const;
    QRectF toQt(const QRectF &rect) const;

    const QList<Screen> &screens() const { return m_screens; }
    std::optional<Screen> mainScreen() const;
    // The screen whose frame holds the point, if any.
    std::optional<Screen> screenContaining(QPointF point) const;

private:
    double m_mainLeft = 0;
    double m_mainBottom = 0; // Qt y of the main screen's bottom edge
    QList<Screen> m_screens;
};

} // namespace pebbo

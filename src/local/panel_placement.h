#pragma once

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <climits>

namespace pebbo {

class ScreenSpace;

// Where a pet's floating panel stands, in y-up screen points (origin at the lower-left corner of the
// main screen), converted through ScreenSpace. A frame step may set the place and size as often as it
// likes: the window is moved or resized only when its geometry in whole pixels changes.
class PanelPlacement {
public:
    // `content` fills the panel and is resized with it; both are borrowed.
    PanelPlacement(QWidget *panel, QWidget *content, QSizeF size);

    QPointF origin() const { return m_origin; }
    QSizeF size() const { return m_size; }
    QRectF frame() const { return QRectF(m_origin, m_size); }
    QPointF centre() const { return m_origin + QPointF(m_size.width() / 2, m_size.height() / 2); }

    void setOrigin(QPointF origin);
    // True when the size changed.
    bool setSize(QSizeF size);
    // Puts the window where the placement says, e.g. before it is shown; `force` moves it even when
    // the pixels seem unchanged (the window system may have placed it elsewhere meanwhile).
    void apply(bool force = false);

    // How often the window was moved (for the cost checks).
    qint64 windowMoves() const { return m_windowMoves; }

    // The visible frame of the first screen whose frame holds `point`, else the main screen's, else
    // `fallback`.
    static QRectF visibleFrame(const ScreenSpace &space, QPointF point, const QRectF &fallback);

private:
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_content;
    QPointF m_origin;
    QSizeF m_size;
    QPoint m_appliedPosition{INT_MIN, INT_MIN};
    QSize m_appliedSize{-1, -1};
    qint64 m_windowMoves = 0;
};

} // namespace pebbo

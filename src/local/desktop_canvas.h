#pragma once

#include "local/scaled_frame_cache.h"
#include "platform/menu_model.h"
#include "store/image.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <list>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QPainter;

namespace pebbo {

// The content view of a pet's floating panel, shared by the local and the nest pets. It keeps the
// drawing geometry y up (origin at the lower left, as the pets' rules are written), redraws only when
// what it shows changed, rebuilds the panel's X11 input shape once per redraw (so clicks on transparent
// pixels reach the windows below without the pointer ever being polled), and turns the pointer into
// presses, drags, clicks and the context menu. Subclasses lay out and paint, say which pixels take the
// pointer, and what a drop, a click and the menu mean.
//
// A walk cycles through a few pictures at one place in the panel, so the canvas keeps what it draws
// from each: the picture scaled to its place (painted pixel for pixel, in bands), and the input shape
// worked out for it. While only the picture changes, a redraw repaints just the points the old and the
// new picture cover.
class DesktopCanvas : public QWidget {
    Q_OBJECT
public:
    explicit DesktopCanvas(QWidget *parent = nullptr);
    ~DesktopCanvas() override;

    bool dragging() const { return m_dragging; }
    // For check runs that hold a pet as if the user were dragging it.
    void setDragging(bool dragging) { m_dragging = dragging; }
    bool isPressed() const { return m_pressed; }

    // What the last redraw showed.
    Image lastImage() const { return m_image; }
    bool mirror() const { return m_mirror; }
    double scale() const { return m_scale; }
    const QString &overlay() const { return m_overlay; }
    // How many redraws were requested since creation (for the cost checks).
    qint64 redrawCount() const { return m_redraws; }
    // The next request redraws even when it asks for the same things (a new pack whose images might
    // compare equal).
    void forgetLastRedraw();
    // Input shapes are worked out again from here on (the pictures' hit masks changed).
    void forgetShapes() { m_shapes.clear(); }

    // The frames scaled for painting (tests count the scalings).
    const ScaledFrameCache &scaledFrames() const { return m_scaledFrames; }
    // How often an input shape was worked out (tests).
    long long shapeBuilds() const { return m_shapeBuilds; }
    // A walk shows pictures of both ways, and all of them stay scaled while it lasts; some while after
    // it ends (the pet doing something else) only the last few stay.
    void setWalking(bool walking);

    // A rectangle of the y-up view geometry in Qt's widget coordinates (y down), and back for points.
    QRectF toQt(const QRectF &rect) const;
    QPointF fromQt(QPointF widgetPoint) const;

    // Pointer handling in the canvas's own terms, shared by the mouse events and tests: positions are
    // screen points, y up; `viewPoint` is in view coordinates, y up.
    void pressAt(QPointF screenPoint);
    void dragTo(QPointF screenPoint);
    void releaseAt(QPointF viewPoint);
    // Builds the context menu and pops it up at a Qt global position; nothing without a menu.
    void showMenu(QPoint globalPosition);
    // The menu shown last (tests look at it).
    QMenu *shownMenu() const { return m_menu.get(); }

protected:
    // Redraws when the image object, the mirroring, the scale, the overlay key or the view size differ
    // from the last redraw: stores them, lays out, rebuilds the input shape and schedules a paint.
    // True when it redrew.
    bool requestRedraw(const Image &image, bool mirror, double scale, const QString &overlay);
    // Called by requestRedraw() after the new values are stored: work out every rectangle now, so
    // they are known before the paint and the input shape follows them.
    virtual void layOut() = 0;
    // Where layOut() put the picture, and what it put around it (rectangles of the view, y up; empty
    // ones count too). While these, the overlay key and the size stay, a new picture changes only the
    // points the old and the new one cover, and a picture shown before has the same input shape.
    virtual QRectF pictureRect() const = 0;
    virtual QList<QRectF> surroundings() const = 0;
    // The pixels that take the pointer, in widget coordinates (y down), for the last redraw.
    virtual QList<QRect> buildInputRects() const = 0;
    // The input shape of the last redraw: buildInputRects(), kept for the recent pictures.
    QList<QRect> inputRects() const;
    // Paints the last image into pictureRect(), mirrored when asked, from its kept scaled picture.
    void paintPicture(QPainter &painter);

    // The panel origin (y-up screen points) at a press, and where a drag puts it.
    virtual QPointF windowOrigin() const = 0;
    virtual void moveWindow(QPointF origin) = 0;
    virtual void pressBegan() {}
    virtual void dragBegan() {}
    virtual void dropped() = 0;
    virtual void clicked(QPointF viewPoint) = 0;
    virtual std::optional<MenuModel> contextMenu() = 0;

    // A release that had no press before it counts as a click (check runs send lone releases).
    void setLoneReleaseClicks(bool clicks) { m_loneReleaseClicks = clicks; }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateInputShape();
    // What a redraw repaints (widget coordinates), asked after layOut().
    QRegion changedArea();
    QPointF screenPointer(QPointF qtGlobal) const;

    Image m_image;
    bool m_mirror = false;
    double m_scale = 1;
    QString m_overlay;
    QSize m_size{-1, -1};
    bool m_hasRedrawn = false;
    qint64 m_redraws = 0;

    bool m_dragging = false;
    bool m_pressed = false;
    bool m_loneReleaseClicks = false;
    QPointF m_pointerStart;
    QPointF m_windowStart;
    std::unique_ptr<QMenu> m_menu;

    ScaledFrameCache m_scaledFrames;
    struct ShapeKey {
        FrameIdentity frame;
        bool mirror = false;
        QRectF picture;
        QList<QRectF> surroundings;
        QSize size;
        bool sameAs(const ShapeKey &other) const
        {
            return frame.sameAs(other.frame) && mirror == other.mirror && picture == other.picture &&
                   surroundings == other.surroundings && size == other.size;
        }
    };
    mutable std::list<std::pair<ShapeKey, QList<QRect>>> m_shapes;
    mutable long long m_shapeBuilds = 0;
    // What the window shows since the last redraw: the points the picture covers, and what surrounds it.
    struct Shown {
        QRect picture;
        QList<QRectF> surroundings;
        QString overlay;
        QSize size;
        bool sameSurroundings(const Shown &other) const
        {
            return surroundings == other.surroundings && overlay == other.overlay && size == other.size;
        }
    };
    std::optional<Shown> m_shown;
    bool m_walking = false;
    QTimer m_afterWalk;
};

} // namespace pebbo

#pragma once

#include "core/pet_action.h"
#include "core/pet_id.h"
#include "store/image.h"

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace pebbo {

class DesktopPet;
class PetStore;

// What a frame source is asked for: one pet's picture at a moment.
struct PoseRequest {
    PetID pet = PetID::pebbo;
    PetAction action = PetAction::sit;
    qint64 tick = 0;
    int walkFrame = 20;
    double poseTime = 0;
    double walkPhase = 0;
    bool leftward = false;
};
using PoseSource = std::function<Image(const PoseRequest &)>;

// The content of a local pet's panel: draws the pet and, above the speaking pet, the reminder badge or
// the speech bubble; decides which pixels take the pointer; turns the pointer into drags, clicks and the
// right-click menu. Its geometry (rectangles below) is y up, origin at the lower left.
class PetCanvas : public QWidget {
    Q_OBJECT
public:
    // `source` gives the frames; without one, the pets' shared art does.
    PetCanvas(PetStore *store, PetID id, PoseSource source = {}, QWidget *parent = nullptr);
    ~PetCanvas() override;

    PetID id() const { return m_id; }
    void setOwner(DesktopPet *owner) { m_owner = owner; }

    bool dragging() const { return m_dragging; }
    // For check runs that hold a pet as if the user were dragging it.
    void setDragging(bool dragging) { m_dragging = dragging; }
    bool mirror() const { return m_mirror; }
    void setMirror(bool mirror) { m_mirror = mirror; }
    bool facingLeft() const { return m_facingLeft; }
    void setFacingLeft(bool left) { m_facingLeft = left; }

    QRectF dogRect() const { return m_dogRect; }
    QRectF badgeRect() const { return m_badgeRect; }
    QRectF bubbleRect() const { return m_bubbleRect; }
    // The frame the last layout chose (what the next paint draws).
    Image lastImage() const { return m_lastImage; }
    // The pixels the pointer is tested against, taken from the last laid-out frame.
    const QImage &lastPixels() const { return m_lastPixels; }

    Image imageForCurrentPose() const;
    // The badge or bubble state besides the image: speaker, presentation, quiet mode, first due title,
    // hint and size.
    QString overlayKey() const;
    // Asks for a redraw only when the image, the overlay, the mirroring or the size changed; then also
    // the panel's input shape follows. True when a redraw was requested.
    bool redrawIfChanged();
    bool interactive(QPointF point) const;
    // How many redraws were requested since creation (for the cost checks).
    qint64 redrawCount() const { return m_redraws; }

    // Pointer handling in the canvas's own terms, shared by the mouse events and tests: positions are
    // screen points, y up; `viewPoint` is in view coordinates, y up.
    void pressAt(QPointF screenPoint);
    void dragTo(QPointF screenPoint);
    void releaseAt(QPointF viewPoint);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layOut(const Image &image);
    void updateInputShape();
    QRectF toQt(const QRectF &rect) const;
    QPointF screenPointer(QPointF qtGlobal) const;
    void click(QPointF viewPoint);
    void showMenu(QPoint globalPosition);

    QPointer<PetStore> m_store;
    PetID m_id;
    PoseSource m_source;
    QPointer<DesktopPet> m_owner;
    bool m_dragging = false;
    bool m_pressed = false;
    bool m_mirror = false;
    bool m_facingLeft = false;
    QPointF m_pointerStart;
    QPointF m_windowStart;
    QRectF m_dogRect;
    QRectF m_badgeRect;
    QRectF m_bubbleRect;
    // The bubble text's even wrap width, worked out again only when the text or the box changes: a
    // walking pet with a bubble repaints every frame.
    struct BubbleWrap {
        QString text;
        double boxWidth = -1;
        double width = 0;
    } m_bubbleWrap;
    Image m_lastImage;
    QImage m_lastPixels;
    Image m_requestedImage;
    QString m_requestedOverlay;
    bool m_requestedMirror = false;
    QSizeF m_requestedSize;
    qint64 m_redraws = 0;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace pebbo

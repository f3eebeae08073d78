#pragma once

#include "core/pet_action.h"
#include "core/pet_id.h"
#include "local/desktop_canvas.h"
#include "store/image.h"

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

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
class PetCanvas : public DesktopCanvas {
    Q_OBJECT
public:
    // `source` gives the frames; without one, the pets' shared art does.
    PetCanvas(PetStore *store, PetID id, PoseSource source = {}, QWidget *parent = nullptr);
    ~PetCanvas() override;

    PetID id() const { return m_id; }
    void setOwner(DesktopPet *owner) { m_owner = owner; }

    // The mirroring the next redraw uses; mirror() tells what the last one used.
    void setMirror(bool mirror) { m_wantMirror = mirror; }
    bool facingLeft() const { return m_facingLeft; }
    void setFacingLeft(bool left) { m_facingLeft = left; }

    QRectF dogRect() const { return m_dogRect; }
    QRectF badgeRect() const { return m_badgeRect; }
    QRectF bubbleRect() const { return m_bubbleRect; }
    // The pixels the pointer is tested against, taken from the last laid-out frame.
    const QImage &lastPixels() const { return m_lastPixels; }
    // The frames held while the current action plays (tests).
    int heldFrames() const { return int(m_actionFrames.size()); }

    Image imageForCurrentPose() const;
    // The badge or bubble state besides the image: speaker, presentation, quiet mode, first due title,
    // hint and size.
    QString overlayKey() const;
    // Asks for a redraw only when the image, the overlay, the mirroring or the size changed; then also
    // the panel's input shape follows. True when a redraw was requested.
    bool redrawIfChanged();
    bool interactive(QPointF point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void layOut() override;
    QRectF pictureRect() const override;
    QList<QRectF> surroundings() const override;
    QList<QRect> buildInputRects() const override;
    QPointF windowOrigin() const override;
    void moveWindow(QPointF origin) override;
    void dropped() override;
    void clicked(QPointF viewPoint) override;
    std::optional<MenuModel> contextMenu() override;

private:
    QPointer<PetStore> m_store;
    PetID m_id;
    PoseSource m_source;
    QPointer<DesktopPet> m_owner;
    bool m_wantMirror = false;
    bool m_facingLeft = false;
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
    const QImage *m_pixelsOf = nullptr;
    QImage m_lastPixels;
    // The frames shown since the current action (and facing) began. A sheet makes a whole cell again
    // whenever nobody holds it, and a walk cycles through more cells than a sheet keeps on its own:
    // holding them while the action plays makes each cell once per walk instead of once per stride.
    // Let go of when the action changes, so a resting pet holds only what it shows.
    void holdForAction(const Image &image);
    std::vector<Image> m_actionFrames;
    PetAction m_heldAction = PetAction::sit;
    bool m_heldFacingLeft = false;
};

} // namespace pebbo

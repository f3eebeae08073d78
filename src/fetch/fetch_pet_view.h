#pragma once

#include "core/fetch_character.h"
#include "core/fetch_game.h"
#include "fetch/fetch_ball_grip.h"
#include "fetch/fetch_prepared_art.h"
#include "store/image.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <map>

namespace pebbo {

class FetchViewOwner;
struct NestDecodedPack;

// The pet of a fetch round, drawn from the state of the game: the run cycle while chasing, the pick-up
// poses, the walk cycle with the ball in the mouth while carrying, the pack's "sit" otherwise; mirrored
// when the pet faces left; a bubble in some stages and a bobbing heart after a pat. Its geometry is in
// points with y growing upwards from the view's bottom-left corner, as the game's.
class FetchPetView : public QWidget {
    Q_OBJECT
public:
    static constexpr double initialBallRadius = 9.6;

    explicit FetchPetView(QWidget *parent = nullptr);

    // The round's owner, held weakly; it must be a QObject too.
    void setOwner(FetchViewOwner *owner);
    FetchViewOwner *owner() const;

    // The pictures of a round, set once by the owner when it makes the view. Left-facing entries
    // replace a mirrored frame and are drawn flipped like any mirrored frame.
    struct Art {
        FetchCharacter character = FetchCharacter::pebbo;
        // The pack's frames, held for the round.
        Frames packFrames;
        Frames pickupFrames;
        std::map<int, Image> biteFrames;
        std::map<int, Image> leftFrames;
        std::map<int, Image> leftBites;
        QHash<const QImage *, QByteArray> hitMasks;
        std::map<int, FetchBallGrip> grips;

        // Everything of a prepared round's art for the character.
        static Art from(const FetchPreparedArt &prepared, FetchCharacter character);
    };
    void setArt(Art art) { m_art = std::move(art); }
    const Art &art() const { return m_art; }

    // Every per-frame field from the round and the pet's pack; asks for a redraw by the redraw rule.
    void configure(const FetchGame &game, const NestDecodedPack &pack);

    // Whether the point (view coordinates) is on the pet: its head while it waits for a pat, else an
    // opaque pixel of its silhouette.
    bool interactive(QPointF point) const;
    // What the view shows now as an image of its size, without recording a draw: the panel's shape on
    // desktops without a compositing manager. The heart's whole bobbing path counts as shown.
    QImage silhouette();

    // The accessibility press: a pat on the head while the round waits for one. Returns whether it
    // was handled.
    bool accessibilityPress();

    // The square the frame is drawn in, for a view of `bounds` and a frame side of `extent`.
    static QRectF imageRect(QSizeF bounds, double extent);
    // The bubble's rounded rectangle.
    static QRectF bubbleRect(QSizeF bounds, const QRectF &image);

    double ballRadius() const { return m_ballRadius; }
    double ballRotation() const { return m_ballRotation; }
    const Image &image() const { return m_image; }
    // The frame chosen for the current state; -1 when the pack has no "sit" for a resting stage.
    int frameIndex() const { return m_frameIndex; }
    bool isMirrored() const { return m_mirrored; }
    double extent() const { return m_extent; }
    bool isCarrying() const { return m_carrying; }
    QRectF headRect() const { return m_headRect; }
    QPointF mouth() const { return m_mouth; }
    FetchGame::Stage stage() const { return m_stage; }
    double stageTime() const { return m_stageTime; }
    // The view's bounds in its own y-up coordinates.
    QRectF bounds() const { return QRectF(0, 0, width(), height()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int frameFor(const FetchGame &game, const NestDecodedPack &pack) const;
    Image imageFor(const NestDecodedPack &pack) const;
    void paintPicture(QPainter &painter);
    void paintBallInMouth(QPainter &painter, const QRectF &image);
    void paintOverlay(QPainter &painter, const QRectF &image);
    QPointF fromQt(QPointF point) const { return QPointF(point.x(), height() - point.y()); }

    QPointer<QObject> m_ownerObject;
    FetchViewOwner *m_owner = nullptr;
    Art m_art;
    double m_ballRadius = initialBallRadius;
    double m_ballRotation = 0;
    Image m_image;
    int m_frameIndex = 0;
    bool m_mirrored = false;
    double m_extent = 224;
    bool m_carrying = false;
    QRectF m_headRect;
    QPointF m_mouth;
    FetchGame::Stage m_stage = FetchGame::Stage::ready;
    double m_stageTime = 0;
};

} // namespace pebbo

#pragma once

#include "local/desktop_canvas.h"
#include "local/scaled_frame_cache.h"
#include "store/image.h"

#include <QByteArray>
#include <QPointer>
#include <QRectF>
#include <QString>

namespace pebbo {

class NestDesktopPet;

// The content of a nest pet's panel. It draws the pet's frame (mirrored when the pet walks left without
// a left strip) and at most one of the speech bubble (click speech or a release notice), the quiet-mode
// reminder badge or the reminder and hint card, plus the envelope in the pet's mouth or the letter mark
// by its head. An open letter card hides the bubble, the badge and the mark. It lays everything out as
// soon as it decides to redraw, so the rectangles are known right after the pet's frame; the panel takes
// the pointer exactly where interactive() says yes: the frame's hit mask and the drawn overlays.
// Geometry is y up in view coordinates.
class NestPetCanvas : public DesktopCanvas {
    Q_OBJECT
public:
    explicit NestPetCanvas(QWidget *parent = nullptr);
    ~NestPetCanvas() override;

    NestDesktopPet *owner() const { return m_owner; }
    void setOwner(NestDesktopPet *owner) { m_owner = owner; }

    // Called by the pet every frame: redraws only when the image object, the mirroring, the scale or the
    // overlay key changed. True when it redraws.
    bool update(const Image &image, bool mirror, double scale);
    using QWidget::update;

    // The overlay key: letter, health, envelope, pending, speaks, quiet, due, hint, size and line,
    // joined by "|".
    QString overlayKey() const;

    qint64 frameIndex() const { return m_frameIndex; }
    void setFrameIndex(qint64 index) { m_frameIndex = index; }
    const QByteArray &hitMask() const { return m_hitMask; }
    // The pictures scaled for painting (tests count the scalings).
    const ScaledFrameCache &scaledFrames() const { return m_scaledFrames; }

    // Where things were laid out last; zero when not shown.
    QRectF dogRect() const { return m_dogRect; }
    QRectF bubbleRect() const { return m_bubbleRect; }
    QRectF badgeRect() const { return m_badgeRect; }
    QRectF envelopeRect() const { return m_envelopeRect; }
    QRectF speechRect() const { return m_speechRect; }
    QRectF snoozeRect() const { return m_snoozeRect; }
    // The texts laid out with them.
    const QString &speechText() const { return m_speechText; }
    const QString &cardTitle() const { return m_cardTitle; }
    const QString &cardFooter() const { return m_cardFooter; }

    // Whether the pet takes the pointer at a point of the view: on the drawn overlays, and on the pixels
    // of the frame's hit mask (read mirrored when the frame is drawn mirrored).
    bool interactive(QPointF point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void layOut() override;
    QList<QRect> inputRects() const override;
    QPointF windowOrigin() const override;
    void moveWindow(QPointF origin) override;
    void pressBegan() override;
    void dragBegan() override;
    void dropped() override;
    void clicked(QPointF viewPoint) override;
    std::optional<MenuModel> contextMenu() override;

private:
    double headTop() const;
    // The hit mask's row and column under a view point, as the hit test reads them.
    qint64 maskRow(double y) const;
    qint64 maskColumn(double x) const;
    bool maskBit(qint64 row, qint64 column) const;
    void layOutSpeech(const QString &text, double top);
    void layOutCard(const QString &title, bool reminder, bool snooze, double top);
    void paintSpeech(QPainter &painter);
    void paintBadge(QPainter &painter);
    void paintCard(QPainter &painter);
    void drawEnvelope(QPainter &painter, const QRectF &rect);
    // Draws text whose line box has its lower-left corner at a y-up view point.
    void drawAt(QPainter &painter, QPointF point, const QString &text, const QFont &font, const QColor &color);
    QPointF toQtPoint(QPointF point) const { return QPointF(point.x(), height() - point.y()); }

    QPointer<NestDesktopPet> m_owner;
    qint64 m_frameIndex = 0;
    const QImage *m_maskOf = nullptr;
    QByteArray m_hitMask;
    qint64 m_frameSize = 0;
    QRectF m_dogRect;
    QRectF m_bubbleRect;
    QRectF m_badgeRect;
    QRectF m_envelopeRect;
    QRectF m_speechRect;
    QRectF m_snoozeRect;
    bool m_bigEnvelope = false;
    // The pet's pictures scaled to its size: every animation of a pack, and a walk one way, fit.
    ScaledFrameCache m_scaledFrames{24};
    // What the paint draws, worked out with the layout.
    QString m_speechText;
    double m_speechWrap = 0;
    QString m_cardTitle;
    QString m_cardFooter;
};

} // namespace pebbo

#pragma once

#include <QPointer>
#include <QPointF>
#include <QWidget>

class QPainter;

namespace pebbo {

class FetchViewOwner;

// The ball of a fetch round in a view of 44 by 44 points: squashed after an impact, rotated as it
// rolls. Presses, drags and releases go to the owner in screen coordinates with the event's time.
class FetchBallView : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 44;

    explicit FetchBallView(QWidget *parent = nullptr);

    // The round's owner, held weakly; it must be a QObject too.
    void setOwner(FetchViewOwner *owner);
    FetchViewOwner *owner() const;

    // The one ball painter: the ball picture centred on the point as a square of side 2r / 0.92, in a
    // painter whose y axis grows upwards. Nothing without the picture.
    static void drawBall(QPainter &painter, QPointF centre, double radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<QObject> m_ownerObject;
    FetchViewOwner *m_owner = nullptr;
    bool m_pressed = false;
};

} // namespace pebbo

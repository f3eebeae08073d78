/*
 * Draws the fetch ball in a transparent square widget and forwards left-button drags to its owner,
 * in screen coordinates with timestamps in seconds. Painting reads squash, radius and rotation
 * from the owner's game when there is one; otherwise it draws a still ball of radius 9.6. owner()
 * yields nothing when no QObject was recorded for the owner.
 */
#include "fetch/fetch_ball_view.h"

#include "fetch/fetch_accessibility.h"
#include "fetch/fetch_ball_art.h"
#include "fetch/fetch_painting.h"
#include "fetch/fetch_view_owner.h"
#include "platform/screen_space.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace pebbo {

namespace {

QPointF screenPoint(const QMouseEvent *event)
{
    return ScreenSpace::current().fromQt(event->globalPosition());
}

double eventTime(const QMouseEvent *event)
{
    return double(event->timestamp()) / 1000.0;
}

} // namespace

FetchBallView::FetchBallView(QWidget *parent)
    : QWidget(parent)
{
    FetchAccessibility::install();
    setAccessibleName(QStringLiteral("绿色小球：拖动后松开，让 Pebbo 捡回来"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    resize(side, side);
}

void FetchBallView::setOwner(FetchViewOwner *owner)
{
    m_owner = owner;
    // The owner must also be a QObject; in debug builds the assertion stops one that is not.
    m_ownerObject = dynamic_cast<QObject *>(owner);
    Q_ASSERT(!owner || m_ownerObject);
}

FetchViewOwner *FetchBallView::owner() const
{
    return m_ownerObject ? m_owner : nullptr;
}

void FetchBallView::drawBall(QPainter &painter, QPointF centre, double radius)
{
    const Image ball = FetchBallArt::image();
    if (!ball || !painter.isActive())
        return;
    // The drawn square is the diameter divided by 0.92, so radius 9.6 gives a square about 20.9
    // points wide.
    const double s = 2 * radius / 0.92;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    FetchPainting::drawUpright(painter, *ball, QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s));
    painter.restore();
}

void FetchBallView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode clears the widget to full transparency first, so nothing from earlier paints
    // stays under the ball.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    double squash = 0;
    double radius = 9.6;
    double rotation = 0;
    const FetchViewOwner *round = owner();
    if (const FetchGame *game = round ? round->game() : nullptr) {
        squash = game->ballSquash();
        radius = game->ballRadius();
        rotation = game->ballRotation();
    }
    // A positive squash flattens and widens the ball on the line it rests on; a negative one
    // stretches it upwards.
    FetchPainting::flip(painter, height());
    // Shifting the centre by squash × radius keeps the resting edge in place. With squash 0.25 and
    // radius 10, the centre moves 2.5, the half-height becomes 7.5, and the edge stays 10 from the
    // unshifted centre.
    painter.translate(side / 2.0, side / 2.0 - std::max(squash, 0.0) * radius);
    painter.scale(1 / (1 - squash), 1 - squash);
    painter.rotate(qRadiansToDegrees(rotation));
    drawBall(painter, QPointF(0, 0), radius);
}

void FetchBallView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Every button's press is accepted, so presses never reach widgets below; only the left button
    // starts a drag.
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    if (FetchViewOwner *round = owner())
        round->beginBall(screenPoint(event), eventTime(event));
}

void FetchBallView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed)
        return;
    if (FetchViewOwner *round = owner())
        round->moveBall(screenPoint(event), eventTime(event));
}

void FetchBallView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A release with no matching left press here is ignored.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (FetchViewOwner *round = owner())
        round->releaseBall(screenPoint(event), eventTime(event));
}

} // namespace pebbo

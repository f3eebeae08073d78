/*
 * Paints the review's pets from the shared ReviewState. In the window each pet gets a row split
 * into a light and a dark rounded panel with a dashed ground line and a label. On the desktop each
 * pet gets an equal-width column along the bottom of a cleared, transparent widget. placement
 * turns the state's time, size, direction and travel flag into a frame rectangle, and both
 * paintPet and outline use it, so the drawn pixels and the reported opaque rectangles line up.
 * Only window paints call recordDraw and log their own cost into the state.
 */
#include "tools/review_gait_view.h"

#include "tools/review_state.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

// The point this far down a frame stands on the ground line.
constexpr double groundFraction = 470.0 / 512.0;
// Pixels from a panel's bottom edge up to the ground line; the dashed line and placement both use
// it, so the feet meet the line.
constexpr double groundInset = 22;
// Space kept free at each end of the lane the pet walks along.
constexpr double laneMargin = 12;

int rowsFor(const ReviewState &state)
{
    // At least 1, so an empty pet list still divides the view into one slot.
    return std::max<int>(1, int(state.pets.size()));
}

QFont labelFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

ReviewGaitView::ReviewGaitView(ReviewState &state, Place place, std::function<double()> uptime, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_place(place)
    , m_uptime(std::move(uptime))
{
    // paintWindow fills the whole rect, which opaque painting requires; the desktop view stays
    // translucent so the cleared areas show what lies behind it.
    if (place == Place::window)
        setAttribute(Qt::WA_OpaquePaintEvent);
    else
        setAttribute(Qt::WA_TranslucentBackground);
}

QRectF ReviewGaitView::lightPanel(QSizeF view, int row, int rows)
{
    // Example: view 800x600 with 3 rows gives height 200, so row 1's light panel is (16, 210, 368,
    // 180).
    const double height = view.height() / std::max(1, rows);
    return QRectF(16, height * row + 10, view.width() / 2 - 32, height - 20);
}

QRectF ReviewGaitView::darkPanel(QSizeF view, int row, int rows)
{
    QRectF panel = lightPanel(view, row, rows);
    // Same size as the light panel, moved into the right half.
    panel.moveLeft(view.width() / 2 + 16);
    return panel;
}

QRectF ReviewGaitView::desktopColumn(QSizeF view, int column, int columns, double size)
{
    const double width = view.width() / std::max(1, columns);
    // Example: view 1200 wide, 2 columns, size 260: each column is 600 wide and starts 290 px
    // above the bottom.
    return QRectF(width * column, view.height() - size - 30, width, size + 30);
}

ReviewGaitView::Placement ReviewGaitView::placement(const ReviewState &state, const ReviewPet &pet, const QRectF &rect)
{
    const ReviewClip *clip = pet.clip(state.action);
    const double size = state.size;
    // Width left after the frame and both margins; at least 1, so fmod never divides by zero.
    const double lane = std::max(1.0, rect.width() - size - 2 * laneMargin);
    // Without travel or without a clip, the frame stands at the lane's centre.
    double offset = lane / 2;
    if (state.travel && clip) {
        // Distance is size times stride times clips played; e.g. size 260, stride 1.5, fps 8, 16
        // frames, time 4 s gives 2 clips, 780 px, and a lane of 500 gives offset 280.
        const double travelled = size * clip->strideLength * (clip->fps * state.time / double(clip->frameCount()));
        offset = std::fmod(travelled, lane);
        if (offset < 0)
            offset += lane;
    }
    // Only a positive direction counts the offset from the left end; otherwise it runs from the
    // right end, so the pet moves leftward.
    const double x = rect.left() + laneMargin + (state.direction > 0 ? offset : lane - offset);
    // Puts groundFraction of the frame above the ground line: a size of 260 puts about 238.7 px
    // above it.
    const double y = rect.bottom() - groundInset - size * groundFraction;
    return Placement{QRectF(x, y, size, size), state.direction < 0};
}

void ReviewGaitView::paintPet(QPainter &painter, const ReviewPet &pet, const QRectF &rect) const
{
    const ReviewClip *clip = pet.clip(m_state.action);
    if (!clip)
        return;
    // position picks the slot in the clip and frame maps it to a cell image; an out-of-range cell
    // comes back null and is skipped.
    const QImage &image = pet.frame(*clip, clip->position(m_state.time));
    if (image.isNull())
        return;
    const Placement where = placement(m_state, pet, rect);
    // save and restore keep the transform and hint from reaching the next panel's label.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (where.mirrored) {
        // Moves to the frame's right edge and flips x, so drawing at the origin fills the same
        // rectangle reversed.
        painter.translate(where.frame.left() + where.frame.width(), where.frame.top());
        painter.scale(-1, 1);
        painter.drawImage(QRectF(QPointF(0, 0), where.frame.size()), image);
    } else {
        painter.drawImage(where.frame, image);
    }
    painter.restore();
}

void ReviewGaitView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Desktop paints are neither recorded nor timed.
    if (m_place == Place::desktop) {
        paintDesktop(painter);
        return;
    }
    QElapsedTimer cost;
    cost.start();
    // Records the frame change against uptime before any drawing happens.
    m_state.recordDraw(m_uptime());
    paintWindow(painter);
    // Ending the painter before reading the timer puts the finishing of the paint into the cost,
    // stored in seconds.
    painter.end();
    m_state.drawCosts.append(double(cost.nsecsElapsed()) / 1e9);
}

void ReviewGaitView::paintWindow(QPainter &painter)
{
    painter.fillRect(rect(), QColor::fromRgbF(0.955f, 0.955f, 0.955f));
    painter.setRenderHint(QPainter::Antialiasing);
    const int rows = rowsFor(m_state);
    const QSizeF view = size();
    const QFont font = labelFont(this->font());
    for (int row = 0; row < int(m_state.pets.size()); ++row) {
        const ReviewPet &pet = *m_state.pets.at(size_t(row));
        struct Panel {
            QRectF rect;
            QColor fill;
            QColor text;
            QString suffix;
        };
        // Every row draws the same pet twice, on a light and on a dark ground, each with its own
        // label suffix.
        const Panel panels[] = {
            {lightPanel(view, row, rows), Qt::white, QColor(64, 64, 64), QStringLiteral(" · 浅色背景")},
            {darkPanel(view, row, rows), QColor::fromRgbF(0.13f, 0.18f, 0.17f), QColor(208, 208, 208),
             QStringLiteral(" · 深色背景")},
        };
        for (const Panel &panel : panels) {
            QPainterPath rounded;
            rounded.addRoundedRect(panel.rect, 14, 14);
            painter.fillPath(rounded, panel.fill);
            QPen ground(QColor(128, 128, 128, 128), 1);
            ground.setDashPattern({3, 5});
            painter.setPen(ground);
            // The same groundInset that placement uses, so the line runs under the feet.
            const double groundY = panel.rect.bottom() - groundInset;
            painter.drawLine(QPointF(panel.rect.left() + 12, groundY), QPointF(panel.rect.right() - 12, groundY));
            painter.setPen(panel.text);
            painter.setFont(font);
            painter.drawText(QRectF(panel.rect.left() + 14, panel.rect.top() + 10, panel.rect.width() - 28, 24),
                             Qt::AlignLeft | Qt::AlignTop, pet.name + panel.suffix);
            paintPet(painter, pet, panel.rect);
        }
    }
}

void ReviewGaitView::paintDesktop(QPainter &painter)
{
    // Source mode replaces the old pixels with transparent ones, where SourceOver would leave
    // them; the pets are then blended normally.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const int columns = rowsFor(m_state);
    for (int i = 0; i < int(m_state.pets.size()); ++i)
        paintPet(painter, *m_state.pets.at(size_t(i)), desktopColumn(size(), i, columns, m_state.size));
}

QList<QRect> ReviewGaitView::outline() const
{
    QList<QRect> rects;
    const int columns = rowsFor(m_state);
    for (int i = 0; i < int(m_state.pets.size()); ++i) {
        const ReviewPet &pet = *m_state.pets.at(size_t(i));
        const ReviewClip *clip = pet.clip(m_state.action);
        if (!clip)
            continue;
        const qint64 position = clip->position(m_state.time);
        // A position outside the frame list yields -1; pets with no outline for the cell add
        // nothing.
        const qint64 cell = clip->frames.value(position, -1);
        if (cell < 0 || cell >= qint64(pet.outlines.size()))
            continue;
        const Placement where = placement(m_state, pet, desktopColumn(size(), i, columns, m_state.size));
        // From sheet pixels to drawn pixels: frameSize 384 drawn at 260 gives about 0.677.
        const double scale = where.frame.width() / double(pet.manifest.frameSize);
        for (const QRect &r : pet.outlines.at(size_t(cell))) {
            // A mirrored rectangle is measured back from the frame's right edge, so its far side
            // in the cell becomes its near side on screen.
            const double left = where.mirrored ? where.frame.right() - (r.x() + r.width()) * scale
                                               : where.frame.left() + r.x() * scale;
            // toAlignedRect rounds outward, so the integer rectangles cover every partly covered
            // pixel.
            rects.append(QRectF(left, where.frame.top() + r.y() * scale, r.width() * scale, r.height() * scale)
                             .toAlignedRect());
        }
    }
    return rects;
}

} // namespace pebbo

/*
 * Implements the shared pet canvas. requestRedraw compares its arguments with the last redraw and,
 * on a change, stores them, lets the subclass lay out, rebuilds the panel's input shape and
 * schedules a paint of only the changed area. Two caches serve walks: m_scaledFrames holds scaled
 * pictures, and m_shapes is a most-recent-first list of input shapes keyed by frame identity,
 * mirroring, geometry and size. A single-shot timer trims the scaled pictures some seconds after a
 * walk ends. Pointer events become pressAt, dragTo and releaseAt calls in y-up screen points, and
 * DesktopPetRules::isDrag separates a drag from a click.
 */
#include "local/desktop_canvas.h"

#include "local/desktop_pet_rules.h"
#include "local/free_heap.h"
#include "platform/floating_panel.h"
#include "platform/screen_space.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace pebbo {

namespace {

// A walk shows 16 pictures each way (a run 8): both ways stay scaled, with room for the pictures of
// a rest between two walks.
constexpr int scaledFramesKept = 36;
// As many input shapes: fewer, and the way back after a rest evicts each shape just before it is
// needed again.
constexpr std::size_t shapesKept = std::size_t(scaledFramesKept) + 4;
// Ten seconds after a walk, when the pet is still doing something else, only the last few scaled
// pictures stay: some 150 KB each at the usual sizes, which a pet at rest need not keep.
constexpr int afterWalkSeconds = 10;
// Scaled pictures kept once the after-walk timer fires.
constexpr int scaledFramesAfterWalk = 4;

} // namespace

DesktopCanvas::DesktopCanvas(QWidget *parent)
    : QWidget(parent)
    , m_scaledFrames(scaledFramesKept)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    m_afterWalk.setParent(this);
    m_afterWalk.setObjectName(QStringLiteral("afterWalk"));
    // One shot per walk end; setWalking restarts it.
    m_afterWalk.setSingleShot(true);
    m_afterWalk.setInterval(afterWalkSeconds * 1000);
    // Trims the scaled pictures, then hands the freed memory back to the system.
    connect(&m_afterWalk, &QTimer::timeout, this, [this] {
        m_scaledFrames.keepRecent(scaledFramesAfterWalk);
        releaseFreeHeap();
    });
}

DesktopCanvas::~DesktopCanvas() = default;

QRectF DesktopCanvas::toQt(const QRectF &rect) const
{
    // Flips y against the widget height: with height 200, a rect at y 10 of height 50 gets Qt y =
    // 200 − 10 − 50 = 140.
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF DesktopCanvas::fromQt(QPointF widgetPoint) const
{
    // With height 200, widget y 30 becomes view y 170.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

bool DesktopCanvas::requestRedraw(const Image &image, bool mirror, double scale, const QString &overlay)
{
    // m_hasRedrawn is false after construction and after forgetLastRedraw, so the first request
    // always redraws.
    if (m_hasRedrawn && image == m_image && mirror == m_mirror && scale == m_scale && overlay == m_overlay &&
        size() == m_size)
        return false;
    m_hasRedrawn = true;
    m_image = image;
    m_mirror = mirror;
    m_scale = scale;
    m_overlay = overlay;
    m_size = size();
    // layOut must run before updateInputShape and changedArea, because both read the pictureRect()
    // and surroundings() it produces.
    layOut();
    updateInputShape();
    ++m_redraws;
    update(changedArea());
    return true;
}

void DesktopCanvas::forgetLastRedraw()
{
    m_hasRedrawn = false;
    // Dropping the image as well as the flag means the next request cannot match the old picture.
    m_image.reset();
}

void DesktopCanvas::setWalking(bool walking)
{
    if (walking == m_walking)
        return;
    m_walking = walking;
    // A walk that starts within the ten seconds cancels the trim, so the full cache survives
    // back-to-back walks.
    if (walking)
        m_afterWalk.stop();
    else
        m_afterWalk.start();
}

QList<QRect> DesktopCanvas::inputRects() const
{
    // Linear search in recency order. A hit is spliced to the front, and a miss builds the shape
    // and drops the least recently used one beyond 40 entries.
    const ShapeKey key{FrameIdentity::of(m_image), m_mirror, pictureRect(), surroundings(), size()};
    for (auto it = m_shapes.begin(); it != m_shapes.end(); ++it) {
        if (it->first.sameAs(key)) {
            m_shapes.splice(m_shapes.begin(), m_shapes, it);
            return m_shapes.front().second;
        }
    }
    m_shapes.emplace_front(key, buildInputRects());
    ++m_shapeBuilds;
    if (m_shapes.size() > shapesKept)
        m_shapes.pop_back();
    return m_shapes.front().second;
}

QRegion DesktopCanvas::changedArea()
{
    // Without a drawable image, the picture rect stays empty.
    Shown now{QRect(), surroundings(), m_overlay, size()};
    if (m_image && !m_image->isNull())
        now.picture =
            m_scaledFrames.scaled(m_image, toQt(pictureRect()), m_mirror, width(), devicePixelRatioF()).covered();
    // The whole widget is repainted unless a previous redraw had the same surroundings, overlay
    // and size. Only then is the union of the old and new picture rects repainted, so the first
    // redraw always repaints everything.
    QRegion area = rect();
    if (m_shown && m_shown->sameSurroundings(now))
        area = QRegion(m_shown->picture).united(now.picture);
    m_shown = std::move(now);
    return area;
}

void DesktopCanvas::paintPicture(QPainter &painter)
{
    if (!m_image || m_image->isNull())
        return;
    // The device's own scale: a capture may paint at another pixel ratio than the screen.
    const double ratio = painter.deviceTransform().m11() > 0 ? painter.deviceTransform().m11() : 1.0;
    const ScaledFrameCache::Scaled &scaled =
        m_scaledFrames.scaled(m_image, toQt(pictureRect()), m_mirror, width(), ratio);
    drawInBands(painter, scaled.position, scaled.image);
}

void DesktopCanvas::updateInputShape()
{
    auto *panel = qobject_cast<FloatingPanel *>(window());
    // Does nothing outside a FloatingPanel or at zero size; otherwise the rects are shifted from
    // canvas to panel coordinates.
    if (!panel || width() <= 0 || height() <= 0)
        return;
    const QPoint offset = mapTo(panel, QPoint(0, 0));
    QList<QRect> rects = inputRects();
    for (QRect &rect : rects)
        rect.translate(offset);
    panel->setInputRects(rects);
}

QPointF DesktopCanvas::screenPointer(QPointF qtGlobal) const
{
    return ScreenSpace::current().fromQt(qtGlobal);
}

void DesktopCanvas::pressAt(QPointF screenPoint)
{
    m_pressed = true;
    m_pointerStart = screenPoint;
    // The window origin at the press is the base for every later drag step.
    m_windowStart = windowOrigin();
    m_dragging = false;
    pressBegan();
}

void DesktopCanvas::dragTo(QPointF screenPoint)
{
    if (!m_pressed)
        return;
    const QPointF delta = screenPoint - m_pointerStart;
    // Once isDrag accepts the offset, the canvas stays dragging until release.
    if (!m_dragging && DesktopPetRules::isDrag(delta)) {
        m_dragging = true;
        dragBegan();
    }
    // Moves by the total offset from the press, so errors do not accumulate: from origin
    // (100,100), a pointer moved by (30,−10) puts the panel at (130,90).
    if (m_dragging)
        moveWindow(m_windowStart + delta);
}

void DesktopCanvas::releaseAt(QPointF viewPoint)
{
    m_pressed = false;
    // A release ends either a drag, which becomes a drop, or a press that never became a drag,
    // which becomes a click.
    if (m_dragging) {
        m_dragging = false;
        dropped();
        return;
    }
    clicked(viewPoint);
}

void DesktopCanvas::showMenu(QPoint globalPosition)
{
    const std::optional<MenuModel> model = contextMenu();
    if (!model)
        return;
    // Replacing the unique_ptr destroys the previously shown menu.
    m_menu = std::make_unique<QMenu>();
    fillMenu(m_menu.get(), *model);
    m_menu->popup(globalPosition);
}

void DesktopCanvas::mousePressEvent(QMouseEvent *event)
{
    // The right button opens the menu and never starts a press.
    if (event->button() == Qt::RightButton) {
        showMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton)
        pressAt(screenPointer(event->globalPosition()));
}

void DesktopCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        dragTo(screenPointer(event->globalPosition()));
}

void DesktopCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only for the left button, and only after a press unless lone releases were
    // enabled. Its widget position is flipped into y-up view coordinates.
    if (event->button() != Qt::LeftButton || (!m_pressed && !m_loneReleaseClicks))
        return;
    releaseAt(fromQt(event->position()));
}

} // namespace pebbo

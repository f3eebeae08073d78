#include "local/desktop_canvas.h"

#include "local/desktop_pet_rules.h"
#include "platform/floating_panel.h"
#include "platform/screen_space.h"

#include <QMenu>
#include <QMouseEvent>

namespace pebbo {

DesktopCanvas::DesktopCanvas(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
}

DesktopCanvas::~DesktopCanvas() = default;

QRectF DesktopCanvas::toQt(const QRectF &rect) const
{
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF DesktopCanvas::fromQt(QPointF widgetPoint) const
{
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

bool DesktopCanvas::requestRedraw(const Image &image, bool mirror, double scale, const QString &overlay)
{
    if (m_hasRedrawn && image == m_image && mirror == m_mirror && scale == m_scale && overlay == m_overlay &&
        size() == m_size)
        return false;
    m_hasRedrawn = true;
    m_image = image;
    m_mirror = mirror;
    m_scale = scale;
    m_overlay = overlay;
    m_size = size();
    layOut();
    updateInputShape();
    ++m_redraws;
    update(changedArea());
    return true;
}

void DesktopCanvas::forgetLastRedraw()
{
    m_hasRedrawn = false;
    m_image.reset();
}

void DesktopCanvas::updateInputShape()
{
    auto *panel = qobject_cast<FloatingPanel *>(window());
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
    m_windowStart = windowOrigin();
    m_dragging = false;
    pressBegan();
}

void DesktopCanvas::dragTo(QPointF screenPoint)
{
    if (!m_pressed)
        return;
    const QPointF delta = screenPoint - m_pointerStart;
    if (!m_dragging && DesktopPetRules::isDrag(delta)) {
        m_dragging = true;
        dragBegan();
    }
    if (m_dragging)
        moveWindow(m_windowStart + delta);
}

void DesktopCanvas::releaseAt(QPointF viewPoint)
{
    m_pressed = false;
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
    m_menu = std::make_unique<QMenu>();
    fillMenu(m_menu.get(), *model);
    m_menu->popup(globalPosition);
}

void DesktopCanvas::mousePressEvent(QMouseEvent *event)
{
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
    if (event->button() != Qt::LeftButton || (!m_pressed && !m_loneReleaseClicks))
        return;
    releaseAt(fromQt(event->position()));
}

} // namespace pebbo

/*
 * PetCanvas gets the pet's current picture from a given PoseSource or, without one, from the
 * shared sprite art, and redrawIfChanged passes it with an overlay key to the base's
 * requestRedraw. layOut turns the last frame into the dog, badge and bubble rectangles from
 * DesktopPetRules and keeps a copy of its pixels for hit tests. paintEvent draws the frame through
 * the ScaledFrameCache, then the badge or the bubble. Input shapes are masks of the same drawing,
 * kept in a most-recently-used list, and changedArea limits repaints to the old and new picture
 * bounds when nothing around them moved. Clicks, drops and the menu go to the store or the owning
 * DesktopPet, each skipped when that pointer is null.
 */
#include "local/pet_canvas.h"

#include "core/enum_text.h"
#include "local/desktop_pet.h"
#include "local/desktop_pet_rules.h"
#include "local/free_heap.h"
#include "platform/floating_panel.h"
#include "platform/menu_model.h"
#include "platform/screen_space.h"
#include "store/color_hex.h"
#include "store/pet_store.h"
#include "store/sprite_art.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

using namespace DesktopPetRules;

// The size is rounded to whole pixels with lround, so 12.5 becomes 13; the family stays the
// default QFont's.
QFont systemFont(double pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

// 0.15 of 255: alpha values up to 38 belong to the surroundings.
constexpr int shapeAlphaThreshold = 39;

} // namespace

// A walk shows 16 pictures each way (a run 8): both ways stay scaled, with room for the pictures of
// a rest between two walks.
constexpr int scaledFramesKept = 36;
// Ten seconds after a walk, when the pet is still doing something else, only the last few scaled
// pictures stay: some 150 KB each at the usual sizes, which a pet at rest need not keep.
constexpr int afterWalkSeconds = 10;
constexpr int scaledFramesAfterWalk = 4;

// The scaled-frame cache starts with room for scaledFramesKept entries, enough for a walk both
// ways and the rest between.
PetCanvas::PetCanvas(PetStore *store, PetID id, PoseSource source, QWidget *parent)
    : DesktopCanvas(parent)
    , m_store(store)
    , m_id(id)
    , m_source(std::move(source))
    , m_scaledFrames(scaledFramesKept)
{
    m_afterWalk.setParent(this);
    m_afterWalk.setObjectName(QStringLiteral("afterWalk"));
    m_afterWalk.setSingleShot(true);
    m_afterWalk.setInterval(afterWalkSeconds * 1000);
    // Fires only when holdForAction started it after a walk or run ended; trims the cache to its
    // most recent entries, then calls releaseFreeHeap.
    connect(&m_afterWalk, &QTimer::timeout, this, [this] {
        m_scaledFrames.keepRecent(scaledFramesAfterWalk);
        releaseFreeHeap();
    });
}

PetCanvas::~PetCanvas() = default;

Image PetCanvas::imageForCurrentPose() const
{
    // Without a store there is no runtime to ask, so a blank image stands in.
    if (!m_store)
        return SpriteArt::blank();
    PetRuntime &runtime = m_store->runtime(m_id);
    const PetAnimation &animation = runtime.animation();
    // leftward comes from m_facingLeft, the pet's facing, not from the mirroring flag used when
    // drawing.
    const PoseRequest request{m_id,
                              runtime.action(),
                              animation.tick(),
                              animation.walkFrame(),
                              animation.poseTime(),
                              animation.walkPhase(),
                              m_facingLeft};
    // A given source replaces the shared art entirely; the outfit is read only on the shared-art
    // path.
    if (m_source)
        return m_source(request);
    return SpriteArt::shared().image(request.action, request.tick, request.walkFrame, m_store->outfit(m_id),
                                     request.poseTime, request.walkPhase, request.leftward, m_id);
}

QString PetCanvas::overlayKey() const
{
    if (!m_store)
        return {};
    const QList<Reminder> due = m_store->due();
    const QString presentation =
        m_store->presentation() == ReminderPresentation::none    ? QStringLiteral("none")
        : m_store->presentation() == ReminderPresentation::badge ? QStringLiteral("badge")
                                                                 : QStringLiteral("bubble");
    // Six fields joined by '|', e.g. a speaking pet with a bubble, quiet mode off, no due
    // reminder, no hint and size 96 gives "true|bubble|false|||96"; any change makes a new key and
    // so a redraw.
    return QStringList{m_store->speaks(m_id) ? QStringLiteral("true") : QStringLiteral("false"),
                       presentation,
                       m_store->settings().dnd ? QStringLiteral("true") : QStringLiteral("false"),
                       due.isEmpty() ? QString() : due.first().title,
                       m_store->hint().value_or(QString()),
                       QString::number(m_store->settings(m_id).size)}
        .join(QLatin1Char('|'));
}

bool PetCanvas::redrawIfChanged()
{
    const Image image = imageForCurrentPose();
    // The frame is held before the redraw request, so it stays held for as long as the current
    // action plays.
    holdForAction(image);
    return requestRedraw(image, m_wantMirror, 1, overlayKey());
}

void PetCanvas::holdForAction(const Image &image)
{
    // A walk's stride is 16 cells and a run's 8; a longer action keeps its first cells.
    constexpr std::size_t kept = 16;
    // Without a store the action counts as sit.
    const PetAction action = m_store ? m_store->runtime(m_id).action() : PetAction::sit;
    // A change of action or of facing starts a new held set, so frames of the old direction are
    // let go.
    if (action != m_heldAction || m_facingLeft != m_heldFacingLeft) {
        const auto walking = [](PetAction a) { return a == PetAction::walk || a == PetAction::run; };
        // Entering a walk or run cancels the pending trim; leaving one for any other action arms
        // it, so a pet that walks again within ten seconds keeps its scaled frames.
        if (walking(action))
            m_afterWalk.stop();
        else if (walking(m_heldAction))
            m_afterWalk.start();
        m_actionFrames.clear();
        m_heldAction = action;
        m_heldFacingLeft = m_facingLeft;
    }
    // Null images, frames already held (compared with ==) and anything past the first 16 are not
    // held.
    if (!image || m_actionFrames.size() >= kept ||
        std::find(m_actionFrames.begin(), m_actionFrames.end(), image) != m_actionFrames.end())
        return;
    m_actionFrames.push_back(image);
}

void PetCanvas::layOut()
{
    const Image image = lastImage();
    // The pixels are copied again only when the frame object changes, so repeated layouts of the
    // same frame cost nothing.
    if (image.get() != m_pixelsOf) {
        m_pixelsOf = image.get();
        m_lastPixels = image ? *image : QImage();
    }
    // Both overlays are cleared first; without a store they stay empty while m_dogRect keeps its
    // last value.
    m_badgeRect = QRectF();
    m_bubbleRect = QRectF();
    if (!m_store)
        return;
    const double petSize = m_store->settings(m_id).size;
    const bool running = m_store->runtime(m_id).action() == PetAction::run;
    // With no image the picture size is empty; a run gets its own rectangle from the rules.
    m_dogRect = DesktopPetRules::dogRect(image ? QSizeF(image->size()) : QSizeF(), size(), petSize, running);
    // Exactly one of badge, bubble or nothing is chosen, from the speaker, the presentation, quiet
    // mode and whether a hint exists.
    switch (DesktopPetRules::overlay(m_store->speaks(m_id), m_store->presentation(), m_store->settings().dnd,
                    m_store->hint().has_value())) {
    case Overlay::badge:
        m_badgeRect = DesktopPetRules::badgeRect(size(), m_dogRect);
        break;
    case Overlay::bubble:
        m_bubbleRect = DesktopPetRules::bubbleRect(size(), m_dogRect);
        break;
    case Overlay::none:
        break;
    }
}

// The panel takes the pointer exactly where interactive() says yes: the picture's opaque pixels (as
// drawn, mirrored or not) and the badge or bubble.
QList<QRect> PetCanvas::inputRects() const
{
    // As many as the scaled frames: a walk both ways and the rest between; fewer, and the way back
    // after a rest evicts each shape just before it is needed again.
    constexpr std::size_t kept = std::size_t(scaledFramesKept) + 4;
    // The key holds everything that changes the shape: the frame, the mirroring, all three
    // rectangles and the widget size.
    const ShapeKey key{
        FrameIdentity::of(lastImage()), mirror(), m_dogRect, m_badgeRect, m_bubbleRect, size()};
    // A hit moves to the front, so the list stays ordered by last use and the back is the one to
    // drop.
    for (auto it = m_shapes.begin(); it != m_shapes.end(); ++it) {
        if (it->first.sameAs(key)) {
            m_shapes.splice(m_shapes.begin(), m_shapes, it);
            return m_shapes.front().second;
        }
    }
    m_shapes.emplace_front(key, buildInputRects());
    ++m_shapeBuilds;
    // At most 40 shapes are kept; the least recently used goes.
    if (m_shapes.size() > kept)
        m_shapes.pop_back();
    return m_shapes.front().second;
}

QList<QRect> PetCanvas::buildInputRects() const
{
    // The mask has the widget's size and starts fully transparent, so only what is drawn below
    // takes the pointer.
    QImage mask(size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        const Image image = lastImage();
        if (image && !image->isNull()) {
            // Premultiplied alpha above the threshold stays above it when copied pixel for pixel.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            const QRectF target = toQt(m_dogRect);
            // x maps to width - x: in a 200-wide widget a picture at 20..80 lands at 120..180, as
            // it is drawn on screen.
            if (mirror()) {
                painter.translate(width(), 0);
                painter.scale(-1, 1);
            }
            // In bands, as drawInBands() does: the same pixels, without waking the raster engine's
            // thread pool for a frame drawn at a walk's turn.
            constexpr int band = 64;
            for (int y = 0; y < mask.height(); y += band) {
                // ReplaceClip limits each pass to one 64-row band of the mask; every pass draws
                // the whole picture but only that band is touched.
                painter.setClipRect(QRect(0, y, mask.width(), band), Qt::ReplaceClip);
                painter.drawImage(target, *image);
            }
            painter.setClipping(false);
            painter.resetTransform();
        }
        // Badge and bubble are filled opaque black so their whole rectangles take the pointer.
        for (const QRectF &rect : {m_badgeRect, m_bubbleRect}) {
            if (!rect.isEmpty())
                painter.fillRect(toQt(rect), Qt::black);
        }
    }
    return FloatingPanel::opaqueRectangles(mask, shapeAlphaThreshold);
}

QRegion PetCanvas::changedArea()
{
    // The picture rectangle is filled below only when there is a frame to draw; otherwise it stays
    // empty.
    Shown now{QRect(), m_badgeRect, m_bubbleRect, overlay(), size()};
    const Image image = lastImage();
    if (image && !image->isNull())
        now.picture = m_scaledFrames.scaled(image, toQt(m_dogRect), mirror(), width(), devicePixelRatioF()).covered();
    // The whole widget is repainted on the first call and whenever sameSurroundings says the
    // overlay or size differ; otherwise only the union of the old and new picture bounds.
    QRegion area = rect();
    if (m_shown && m_shown->sameSurroundings(now))
        area = QRegion(m_shown->picture).united(now.picture);
    m_shown = now;
    return area;
}

bool PetCanvas::interactive(QPointF point) const
{
    // Tested against m_lastPixels, the copy taken in layOut, so hit tests follow the laid-out
    // frame rather than one still waiting to be painted.
    return DesktopPetRules::interactive(point, m_dogRect, m_badgeRect, m_bubbleRect, m_lastPixels, mirror());
}

void PetCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source composition clears the previous contents to full transparency before anything is
    // drawn over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a store only the cleared background is painted.
    if (!m_store)
        return;
    const Image image = lastImage();
    if (image && !image->isNull()) {
        // The device's own scale: a capture may paint at another pixel ratio than the screen.
        const double ratio = painter.deviceTransform().m11() > 0 ? painter.deviceTransform().m11() : 1.0;
        const ScaledFrameCache::Scaled &scaled =
            m_scaledFrames.scaled(image, toQt(m_dogRect), mirror(), width(), ratio);
        drawInBands(painter, scaled.position, scaled.image);
    }
    if (!m_badgeRect.isEmpty()) {
        QPainterPath path;
        path.addRoundedRect(toQt(m_badgeRect), 7, 7);
        painter.fillPath(path, colorFromHex(QStringLiteral("#E6AE5D")));
        painter.setPen(colorFromHex(QStringLiteral("#493622")));
        painter.setFont(systemFont(19, QFont::Bold));
        painter.drawText(toQt(m_badgeRect), Qt::AlignCenter, QStringLiteral("!"));
    }
    if (!m_bubbleRect.isEmpty()) {
        const QRectF bubble = toQt(m_bubbleRect);
        QPainterPath path;
        path.addRoundedRect(bubble, 12, 12);
        painter.fillPath(path, colorFromHex(QStringLiteral("#FAF6EF")));
        painter.setPen(QPen(colorFromHex(QStringLiteral("#D8C6B4")), 1));
        painter.drawRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const QList<Reminder> due = m_store->due();
        // A due reminder's title wins over the health hint; without either the text is empty.
        const QString text = due.isEmpty() ? m_store->hint().value_or(QString()) : due.first().title;
        // Inset 12 by 14, then moved up by 8 (y up): in Qt terms the text box starts 8 points higher.
        const QRectF textBox = bubble.adjusted(12, 14, -12, -14).translated(0, -8);
        painter.setPen(colorFromHex(QStringLiteral("#49392D")));
        painter.setFont(systemFont(12, QFont::Medium));
        // The balanced width is worked out again only when the text or the box width changes.
        if (m_bubbleWrap.text != text || m_bubbleWrap.boxWidth != textBox.width()) {
            m_bubbleWrap = {text, textBox.width(),
                            balancedWrapWidth(QFontMetricsF(painter.font()), text, textBox.width())};
        }
        QRectF lines = textBox;
        // The text is drawn in a box narrowed to the balanced width, so wrapped lines come out of
        // similar length.
        lines.setWidth(m_bubbleWrap.width);
        painter.drawText(lines, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        painter.setPen(colorFromHex(QStringLiteral("#78695B")));
        painter.setFont(systemFont(10, QFont::Normal));
        // The footer tells whether a click dismisses the hint or opens the due reminders.
        const QString footer =
            due.isEmpty() ? QStringLiteral("点击收起") : QStringLiteral("到时间啦 · 点击查看");
        const QFontMetricsF metrics(painter.font());
        // The baseline sits 9 points plus the font's descent above the bubble's bottom, so
        // descenders stay inside it.
        painter.drawText(QPointF(bubble.left() + 12, bubble.bottom() - 9 - metrics.descent()), footer);
    }
}

QPointF PetCanvas::windowOrigin() const
{
    // Without an owner the window origin reads as (0, 0), and moveWindow below does nothing.
    return m_owner ? m_owner->origin() : QPointF();
}

void PetCanvas::moveWindow(QPointF origin)
{
    if (m_owner)
        m_owner->setOrigin(origin);
}

void PetCanvas::dropped()
{
    if (m_owner) {
        // Horizontal motion is cleared before the position is clamped, and the owner is told of
        // the drag only after both.
        m_owner->clearMotionX();
        m_owner->clampPosition();
        m_owner->dragged();
    }
}

void PetCanvas::clicked(QPointF viewPoint)
{
    if (!m_store)
        return;
    const bool onBadge = !m_badgeRect.isEmpty() && m_badgeRect.contains(viewPoint);
    const bool onBubble = !m_bubbleRect.isEmpty() && m_bubbleRect.contains(viewPoint);
    // The badge, or the bubble while a reminder is due, opens the reminders page and asks the
    // store to show its window if a handler is set.
    if (onBadge || (!m_store->due().isEmpty() && onBubble)) {
        m_store->setSelectedPage(QStringLiteral("reminders"));
        if (m_store->onShowWindow)
            m_store->onShowWindow();
    } else if (onBubble) {
        // A bubble without due reminders shows the hint, so the click dismisses it at the store
        // clock's current time.
        m_store->dismissHealthHint(false, m_store->clock().now());
    } else {
        // Anywhere else on the pet counts as touching it.
        m_store->touch(m_id);
    }
}

std::optional<MenuModel> PetCanvas::contextMenu()
{
    // No owner or no menu provider means no context menu.
    if (!m_owner || !m_owner->menuProvider)
        return std::nullopt;
    return m_owner->menuProvider();
}

} // namespace pebbo

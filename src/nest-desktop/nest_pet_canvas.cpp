/*
 * Draws a nest pet's panel and decides where it takes the pointer. layOut clears every overlay
 * rectangle, then sets the picture's square and at most one of the speech bubble, the quiet badge
 * or the card, plus the envelopes, all y up; the paint methods flip them into painter coordinates
 * with toQt and toQtPoint. interactive() and inputRects() read the overlays and the frame's hit
 * mask through the same maskRow and maskColumn, so the hit test and the input region agree.
 * overlayKey() gathers what layOut reads, so update() redraws when any of it changes; clicked()
 * routes by the rectangle that holds the point.
 */
#include "nest-desktop/nest_pet_canvas.h"

#include "local/desktop_pet_rules.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_rules.h"
#include "store/color_hex.h"
#include "store/pet_store.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace pebbo {

namespace {

// The default family at a pixel size rounded to a whole pixel, so 14.4 gives 14.
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

// Flags as text for the overlay key.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The height wrapped text takes at a width, as whole points, at most `limit`.
double textHeight(const QFont &font, const QString &text, double width, double limit)
{
    // The box is 100000 high so the height is never cut; a measured 37.2 with a limit of 60 gives
    // 38, and a measured 80 gives 60.
    const QRectF bounds =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 100000), Qt::TextWordWrap, text);
    return std::ceil(std::min(bounds.height(), limit));
}

// Wraps text into the box line by line; the last line that fits ends in an ellipsis when text remains.
// The box is one point shorter than the measured text, so a line may reach a little past it.
void drawTruncated(QPainter &painter, const QRectF &box, const QString &text, const QFont &font)
{
    // A line may pass the box's lower edge by up to this many points and still count as fitting.
    constexpr double slack = 2;
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    double y = 0;
    // All lines are laid out at the box width first, because deciding which one fits last needs
    // the next line's height.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.append(line);
    }
    layout.endLayout();
    painter.setFont(font);
    double top = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QTextLine &line = lines.at(i);
        const bool lastFitting =
            i + 1 < lines.size() && top + line.height() + lines.at(i + 1).height() > box.height() + slack;
        // The first line is drawn even when it alone is taller than the box.
        if (top + line.height() > box.height() + slack && i > 0)
            break;
        if (lastFitting) {
            // The rest of the text from this line on, its whitespace collapsed, is squeezed into
            // one line so the ellipsis stands for whatever is left.
            const QString rest = text.mid(line.textStart());
            painter.drawText(QPointF(box.left(), box.top() + top + line.ascent()),
                             metrics.elidedText(rest.simplified(), Qt::ElideRight, box.width()));
            break;
        }
        // Subtracting line.y() cancels the layout's own position, so the line lands at the running
        // top inside the box.
        line.draw(&painter, QPointF(box.left(), box.top() + top - line.y()));
        top += line.height();
    }
}

} // namespace

NestPetCanvas::NestPetCanvas(QWidget *parent)
    : DesktopCanvas(parent)
{
    setLoneReleaseClicks(true);
}

NestPetCanvas::~NestPetCanvas() = default;

QString NestPetCanvas::overlayKey() const
{
    // Without an owner or a store the key is empty.
    if (!m_owner || !m_owner->store())
        return {};
    const NestDesktopPet &pet = *m_owner;
    PetStore &store = *pet.store();
    const bool dnd = store.settings().dnd;
    const QList<Reminder> due = store.due();
    // Outside quiet mode a release notice wins over the spoken line; layOut picks the line by the
    // same rule, and the two must stay alike.
    const std::optional<QString> line = !dnd && pet.releaseHintLine() ? pet.releaseHintLine() : pet.spokenLine();
    // Any change in one of these parts changes the key and forces a redraw; the size is written
    // with 17 significant digits so that any change of the double shows up.
    return QStringList{pet.letterCard() ? pet.letterCard()->letterID() : QString(),
                       store.healthHint().value_or(QString()),
                       flag(pet.envelope()),
                       flag(pet.letterPending()),
                       flag(pet.speaks()),
                       flag(dnd),
                       due.isEmpty() ? QString() : due.first().title,
                       store.hint().value_or(QString()),
                       QString::number(pet.size(), 'g', 17),
                       line.value_or(QString())}
        .join(QLatin1Char('|'));
}

bool NestPetCanvas::update(const Image &image, bool mirror, double scale)
{
    if (!m_owner)
        return false;
    return requestRedraw(image, mirror, scale, overlayKey());
}

double NestPetCanvas::headTop() const
{
    double top = 0;
    if (m_owner && lastImage()) {
        const auto &bounds = m_owner->pack().opaqueBounds;
        // The frame's opaque bounds are looked up by image object; without an entry the top stays
        // 0.
        const auto found = bounds.constFind(lastImage().get());
        if (found != bounds.constEnd())
            top = found->y();
    }
    const double frameSize = double(m_frameSize);
    // With a frame size of 64, an opaque top of 16 and a picture square at y 5 with side 128, the
    // head top is 5 + 0.75 × 128 = 101; a frame size of 0 counts as a top of 0, giving 133.
    return m_dogRect.top() + (1 - (frameSize > 0 ? top / frameSize : 0)) * m_dogRect.height();
}

void NestPetCanvas::layOut()
{
    // Every layout starts from empty rectangles, so an overlay that no longer applies is neither
    // drawn nor hit.
    m_bubbleRect = m_badgeRect = m_envelopeRect = m_speechRect = m_snoozeRect = QRectF();
    m_bigEnvelope = false;
    m_speechText.clear();
    m_cardTitle.clear();
    if (!m_owner || !m_owner->store()) {
        m_dogRect = QRectF();
        m_hitMask.clear();
        m_maskOf = nullptr;
        return;
    }
    const NestDesktopPet &pet = *m_owner;
    PetStore &store = *pet.store();
    const Image image = lastImage();
    // The hit mask is fetched again only when the image object changes.
    if (image.get() != m_maskOf) {
        m_maskOf = image.get();
        m_hitMask = image ? pet.pack().hitMasks.value(image.get()) : QByteArray();
    }
    m_frameSize = pet.pack().ready.manifest.frameSize;
    const double side = NestPetRules::imageSide(pet.size(), scale());
    // The picture is a square, centred across the view, 5 points above its lower edge.
    m_dogRect = QRectF((width() - side) / 2, 5, side, side);
    const double top = headTop();

    if (pet.envelope()) {
        const QList<double> &mouth = pet.pack().ready.manifest.mouth;
        // Mouth fractions default to the middle of the picture; the second one is turned into y up
        // with 1 - my.
        const double mx = mouth.size() > 0 ? mouth.at(0) : 0.5;
        const double my = mouth.size() > 1 ? mouth.at(1) : 0.5;
        const QPointF anchor(m_dogRect.left() + m_dogRect.width() * mx, m_dogRect.top() + m_dogRect.height() * (1 - my));
        // For a mouth at (0.5, 0.5) on a square at (10, 5) with side 200, the anchor is (110, 105)
        // and the envelope is the 30 × 20 rectangle at (95, 86).
        m_envelopeRect = QRectF(anchor.x() - 15, anchor.y() - 19, 30, 20);
        m_bigEnvelope = true;
    }
    // With a letter card open only the envelope in the mouth remains: no speech, badge, card or
    // letter mark.
    if (pet.letterCard())
        return;
    const bool dnd = store.settings().dnd;
    // A reminder counts as shown only while the pet speaks and something is due.
    const bool reminderShown = pet.speaks() && !store.dueIDs().isEmpty();
    const std::optional<QString> line = !dnd && pet.releaseHintLine() ? pet.releaseHintLine() : pet.spokenLine();
    if (line) {
        layOutSpeech(*line, top);
    } else if (dnd && reminderShown) {
        m_badgeRect = QRectF(width() / 2 - 13, m_dogRect.bottom() + 5, 26, 28);
    } else if (!dnd && (reminderShown || (pet.speaks() && store.hint()))) {
        const QList<Reminder> due = store.due();
        const QString title = !due.isEmpty() ? due.first().title : store.hint().value_or(QString());
        // The snooze link appears only for the health hint and only when no reminder takes the
        // card.
        const bool snooze = !reminderShown && store.hint() && store.hint() == store.healthHint();
        layOutCard(title, reminderShown, snooze, top);
    }
    // The small letter mark sits at the view's right edge, reaching just past the head top, and
    // only when no envelope is in the mouth.
    if (pet.letterPending() && !pet.envelope())
        m_envelopeRect = QRectF(width() - 29, top - 16, 26, 18);
}

void NestPetCanvas::layOutSpeech(const QString &text, double top)
{
    const QFont font = systemFont(14, QFont::Medium);
    // At most 330 wide and 10 points in from each side; the text gets 14 points of padding on each
    // side, as paintSpeech insets it.
    const double boxWidth = std::min(330.0, width() - 20.0);
    const double textWidth = boxWidth - 28;
    // The text is capped at 150 high, with 12 points above and below; a 40-point text gives a
    // 64-point bubble, placed 14 above the head but kept 8 below the view's upper edge.
    const double bubbleHeight = textHeight(font, text, textWidth, 150) + 24;
    m_speechRect = QRectF((width() - boxWidth) / 2, std::min(height() - bubbleHeight - 8, top + 14), boxWidth,
                          bubbleHeight);
    m_speechText = text;
    // paintSpeech centres a text block of this width inside the bubble.
    m_speechWrap = DesktopPetRules::balancedWrapWidth(QFontMetricsF(font), text, textWidth);
}

void NestPetCanvas::layOutCard(const QString &title, bool reminder, bool snooze, double top)
{
    const QFont font = systemFont(12, QFont::Medium);
    // The title is measured at the 176-point width paintCard draws it at, capped at 60; a 15-point
    // title gives 47, raised to 64, and a 60-point title gives 92.
    const double bubbleHeight = std::clamp(textHeight(font, title, 176, 60) + 32, 64.0, 102.0);
    m_bubbleRect = QRectF((width() - 220) / 2, std::min(height() - bubbleHeight - 8, top + 10), 220, bubbleHeight);
    m_cardTitle = title;
    m_cardFooter = reminder ? QStringLiteral("点击查看完整事项") : QStringLiteral("知道啦");
    if (snooze)
        m_snoozeRect = QRectF(m_bubbleRect.right() - 100, m_bubbleRect.top() + 3, 90, 20);
}

qint64 NestPetCanvas::maskColumn(double x) const
{
    // With a frame size of 64 and a square at x 10 with side 128, x = 42 gives u = 0.25 and column
    // 16, or 48 when mirrored; the result is clamped to 0 … 63.
    double u = (x - m_dogRect.left()) / m_dogRect.width();
    if (mirror())
        u = 1 - u;
    return std::min(m_frameSize - 1, std::max<qint64>(0, qint64(u * double(m_frameSize))));
}

qint64 NestPetCanvas::maskRow(double y) const
{
    // Rows count down from the picture's upper edge, so the square's lower edge gives v = 1 and is
    // clamped to the last row.
    const double v = 1 - (y - m_dogRect.top()) / m_dogRect.height();
    return std::min(m_frameSize - 1, std::max<qint64>(0, qint64(v * double(m_frameSize))));
}

bool NestPetCanvas::maskBit(qint64 row, qint64 column) const
{
    // The mask is read as packed bits, row after row, lowest bit first; row 2, column 5 of a 64
    // frame is bit 133, byte 16, bit 5. Bits past the mask's end count as not hit.
    const qint64 bit = row * m_frameSize + column;
    if (bit / 8 >= m_hitMask.size())
        return false;
    return (uchar(m_hitMask.at(bit / 8)) >> (bit % 8)) & 1;
}

bool NestPetCanvas::interactive(QPointF point) const
{
    // The snooze link needs no check here, since it lies inside the card.
    for (const QRectF &rect : {m_bubbleRect, m_badgeRect, m_envelopeRect, m_speechRect}) {
        if (!rect.isEmpty() && rect.contains(point))
            return true;
    }
    if (m_dogRect.isEmpty() || !m_dogRect.contains(point) || m_hitMask.isEmpty() || !m_owner || m_frameSize <= 0)
        return false;
    return maskBit(maskRow(point.y()), maskColumn(point.x()));
}

// The pixels where interactive() answers yes, worked out the way it does for the point where a click on
// a pixel lands: the pixel (x, y) of the widget is the view point (x, height - y). Overlays take whole
// runs; the picture is read from its mask row by row, each column looked up once per redraw.
QList<QRect> NestPetCanvas::inputRects() const
{
    const int w = width();
    const int h = height();
    // The same conditions under which interactive() reads the mask.
    const bool masked = !m_dogRect.isEmpty() && !m_hitMask.isEmpty() && m_owner && m_frameSize > 0;
    const int dogFrom = masked ? std::max(0, int(std::ceil(m_dogRect.left()))) : 0;
    const int dogTo = masked ? std::min(w - 1, int(std::floor(m_dogRect.right()))) : -1;
    std::vector<qint64> columns;
    // Each pixel column's mask column is worked out once for all rows.
    for (int x = dogFrom; x <= dogTo; ++x)
        columns.push_back(maskColumn(x));

    QList<QRect> rects;
    std::vector<char> row(size_t(std::max(w, 0)));
    QList<std::pair<int, int>> previous;
    QList<qsizetype> open;
    for (int y = 0; y < h; ++y) {
        const double viewY = h - y;
        std::fill(row.begin(), row.end(), 0);
        for (const QRectF &area : {m_bubbleRect, m_badgeRect, m_envelopeRect, m_speechRect}) {
            // Edges are inclusive, as in contains(), and whole pixels between the rounded-in edges
            // are set.
            if (area.isEmpty() || viewY < area.top() || viewY > area.bottom())
                continue;
            const int from = std::max(0, int(std::ceil(area.left())));
            const int to = std::min(w - 1, int(std::floor(area.right())));
            for (int x = from; x <= to; ++x)
                row[size_t(x)] = 1;
        }
        if (masked && viewY >= m_dogRect.top() && viewY <= m_dogRect.bottom()) {
            const qint64 maskRowIndex = maskRow(viewY);
            for (int x = dogFrom; x <= dogTo; ++x) {
                // The mask is read only where no overlay has already set the pixel.
                if (!row[size_t(x)] && maskBit(maskRowIndex, columns[size_t(x - dogFrom)]))
                    row[size_t(x)] = 1;
            }
        }
        QList<std::pair<int, int>> runs;
        for (int x = 0; x < w;) {
            while (x < w && !row[size_t(x)])
                ++x;
            const int start = x;
            while (x < w && row[size_t(x)])
                ++x;
            if (x > start)
                runs.append({start, x - start});
        }
        // A nonempty row whose runs match the row above makes the open rectangles one pixel
        // taller, so a plain 30-row bubble ends as a single rectangle.
        if (runs == previous && !runs.isEmpty()) {
            for (qsizetype index : std::as_const(open))
                rects[index].setHeight(rects[index].height() + 1);
            continue;
        }
        // Otherwise new one-pixel-high rectangles start; an empty row records no runs, so the next
        // nonempty row starts new ones.
        open.clear();
        for (const auto &[start, length] : std::as_const(runs)) {
            open.append(rects.size());
            rects.append(QRect(start, y, length, 1));
        }
        previous = runs;
    }
    return rects;
}

void NestPetCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The panel is first cleared to full transparency, then drawn over normally.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const Image image = lastImage();
    if (!m_owner || !image || image->isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaled once per picture and size, then copied in bands: the paints of a pet at rest wake no worker
    // thread of the raster engine. The device's own scale: a capture may paint at another pixel ratio.
    const double ratio = painter.deviceTransform().m11() > 0 ? painter.deviceTransform().m11() : 1.0;
    const ScaledFrameCache::Scaled &scaled = m_scaledFrames.scaled(image, toQt(m_dogRect), mirror(), width(), ratio);
    drawInBands(painter, scaled.position, scaled.image);
    // The probe runs after the picture is drawn, and only with a store, whose clock gives the
    // time.
    if (const NestDesktopPet::FrameProbe &probe = m_owner->onFrameDraw(); probe && m_owner->store())
        probe(m_owner->store()->clock().uptime(), m_frameIndex);

    // The envelope in the mouth is drawn right over the picture, below the overlays; the small
    // letter mark is drawn last, over everything.
    if (m_bigEnvelope)
        drawEnvelope(painter, m_envelopeRect);
    paintSpeech(painter);
    paintBadge(painter);
    paintCard(painter);
    if (!m_bigEnvelope && !m_envelopeRect.isEmpty())
        drawEnvelope(painter, m_envelopeRect);
}

void NestPetCanvas::paintSpeech(QPainter &painter)
{
    if (m_speechRect.isEmpty())
        return;
    const QPalette colours = palette();
    const QRectF bubble = toQt(m_speechRect);
    QPainterPath path;
    path.addRoundedRect(bubble, 14, 14);
    painter.fillPath(path, colours.color(QPalette::Window));
    painter.setPen(QPen(colours.color(QPalette::Mid), 1));
    painter.drawPath(path);
    const double midX = m_speechRect.center().x();
    QPainterPath tail;
    tail.moveTo(toQtPoint({midX - 6, m_speechRect.top() + 1}));
    // The tail hangs from the bubble's lower edge toward the head.
    tail.lineTo(toQtPoint({midX, m_speechRect.top() - 6}));
    tail.lineTo(toQtPoint({midX + 6, m_speechRect.top() + 1}));
    tail.closeSubpath();
    painter.fillPath(tail, colours.color(QPalette::Window));
    const QRectF box = toQt(m_speechRect.adjusted(14, 12, -14, -12));
    QRectF lines = box;
    lines.setWidth(m_speechWrap);
    // The text block is centred in the padded box at its balanced width.
    lines.moveLeft(box.left() + (box.width() - m_speechWrap) / 2);
    painter.setPen(colours.color(QPalette::WindowText));
    painter.setFont(systemFont(14, QFont::Medium));
    painter.drawText(lines, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_speechText);
}

void NestPetCanvas::paintBadge(QPainter &painter)
{
    if (m_badgeRect.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(toQt(m_badgeRect), 7, 7);
    painter.fillPath(path, colorFromHex(QStringLiteral("#DFB16C")));
    drawAt(painter, m_badgeRect.topLeft() + QPointF(9, 4), QStringLiteral("!"), systemFont(18, QFont::Bold),
           colorFromHex(QStringLiteral("#493322")));
}

void NestPetCanvas::paintCard(QPainter &painter)
{
    if (m_bubbleRect.isEmpty())
        return;
    const QRectF &card = m_bubbleRect;
    const QColor line = colorFromHex(QStringLiteral("#A3917A"));
    QPainterPath path;
    path.addRoundedRect(toQt(card), 13, 13);
    painter.fillPath(path, colorFromHex(QStringLiteral("#FBF5EA")));
    painter.setPen(QPen(line, 0.8));
    painter.drawPath(path);
    // A cup, wider at the top, in the card's top-left corner.
    QPainterPath cup;
    cup.moveTo(toQtPoint({card.left() + 12, card.bottom() - 15}));
    cup.lineTo(toQtPoint({card.left() + 14, card.bottom() - 27}));
    cup.lineTo(toQtPoint({card.left() + 23, card.bottom() - 27}));
    cup.lineTo(toQtPoint({card.left() + 25, card.bottom() - 15}));
    cup.closeSubpath();
    painter.setPen(QPen(line, 1.1));
    painter.drawPath(cup);
    painter.setPen(colorFromHex(QStringLiteral("#493322")));
    // The same 176-point width and height that layOutCard measured for the title.
    drawTruncated(painter, toQt(QRectF(card.left() + 34, card.top() + 25, 176, card.height() - 33)), m_cardTitle,
                  systemFont(12, QFont::Medium));
    const QFont footer = systemFont(10);
    const QColor footerColour = colorFromHex(QStringLiteral("#766553"));
    // The footer sits at the card's lower left, since the rectangle's top is its lower edge when y
    // points up.
    drawAt(painter, card.topLeft() + QPointF(14, 8), m_cardFooter, footer, footerColour);
    if (!m_snoozeRect.isEmpty())
        drawAt(painter, m_snoozeRect.topLeft() + QPointF(3, 5), QStringLiteral("稍后提醒 · 10分钟"), footer,
               footerColour);
}

void NestPetCanvas::drawEnvelope(QPainter &painter, const QRectF &rect)
{
    const QColor ink = colorFromHex(QStringLiteral("#9D7156"));
    QPainterPath body;
    body.addRoundedRect(toQt(rect), 3, 3);
    painter.fillPath(body, colorFromHex(QStringLiteral("#FFF5DF")));
    QPainterPath edge;
    // Inset by half a point so the one-point stroke stays within the filled body.
    edge.addRoundedRect(toQt(rect.adjusted(0.5, 0.5, -0.5, -0.5)), 3, 3);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    QPainterPath flap;
    // The flap runs from the two upper corners down to just below the centre.
    flap.moveTo(toQtPoint({rect.left() + 2, rect.bottom() - 2}));
    flap.lineTo(toQtPoint({rect.center().x(), rect.center().y() - 1}));
    flap.lineTo(toQtPoint({rect.right() - 2, rect.bottom() - 2}));
    painter.drawPath(flap);
}

void NestPetCanvas::drawAt(QPainter &painter, QPointF point, const QString &text, const QFont &font,
                           const QColor &color)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    // The point is flipped into painter coordinates and raised by the descent, so the descent
    // rests on the point.
    painter.drawText(QPointF(point.x(), height() - point.y() - metrics.descent()), text);
}

QPointF NestPetCanvas::windowOrigin() const
{
    return m_owner ? m_owner->panelOrigin() : QPointF();
}

void NestPetCanvas::moveWindow(QPointF origin)
{
    if (m_owner)
        m_owner->movePanel(origin);
}

void NestPetCanvas::pressBegan()
{
    if (m_owner)
        m_owner->requestFrame();
}

void NestPetCanvas::dragBegan()
{
    if (!m_owner)
        return;
    // The user takes the pet out of play together, and a walk under way stops.
    m_owner->setCoordinated(false);
    m_owner->setDestination(std::nullopt);
}

void NestPetCanvas::dropped()
{
    if (!m_owner)
        return;
    const QPointer<NestDesktopPet> pet = m_owner;
    // After a drop the position follows the panel, is clamped and the pet sits; it is checked
    // again before onMove, since it may be gone by then.
    pet->setPosition(pet->panelOrigin());
    pet->clamp();
    pet->perform(QStringLiteral("sit"), true);
    if (pet && pet->onMove)
        pet->onMove(pet->position());
}

void NestPetCanvas::clicked(QPointF p)
{
    if (!m_owner || !m_owner->store())
        return;
    const QPointer<NestDesktopPet> pet = m_owner;
    PetStore &store = *pet->store();
    const auto inside = [&p](const QRectF &rect) { return !rect.isEmpty() && rect.contains(p); };
    // Order matters: the snooze link lies inside the card, so it is tested before the card itself,
    // and the card opens reminders only while something is due.
    if (inside(m_speechRect)) {
        // The release action is taken from the pet and run after tick().
        const std::function<void()> action = pet->takeReleaseHintAction();
        pet->tick();
        if (action)
            action();
    } else if (inside(m_envelopeRect)) {
        if (pet->onLetter)
            pet->onLetter();
    } else if (inside(m_badgeRect) || (!store.dueIDs().isEmpty() && inside(m_bubbleRect))) {
        if (pet->onReminder)
            pet->onReminder();
    } else if (inside(m_snoozeRect)) {
        // Snoozing and acknowledging both dismiss the health hint, with the flag telling them
        // apart.
        store.dismissHealthHint(true, store.clock().now());
    } else if (inside(m_bubbleRect)) {
        store.dismissHealthHint(false, store.clock().now());
    } else {
        pet->react();
    }
    // Callbacks may have destroyed the pet, so the guarded pointer is checked first.
    if (pet)
        pet->requestFrame();
}

std::optional<MenuModel> NestPetCanvas::contextMenu()
{
    // Without an owner or a menu hook no menu is offered.
    if (!m_owner || !m_owner->onMenu)
        return std::nullopt;
    return m_owner->onMenu();
}

} // namespace pebbo

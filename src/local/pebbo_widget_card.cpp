/*
 * Paints the home widget card with QPainter in two layouts and maps clicks to links. The compact
 * layout stacks an elided title with a house symbol, the dog picture and a footer. The wide layout
 * puts the picture in a left column at most 120 wide, with a title, a subtitle and a two-by-two
 * grid of link tiles to its right. links derives the tile rectangles from the size alone, so paint
 * and linkAt agree on where each tile is. The view widget paints the card at its own size and
 * opens the link under a mouse release.
 */
#include "local/pebbo_widget_card.h"

#include "platform/bundle.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    // Replaces the colour's alpha rather than scaling it.
    color.setAlphaF(float(opacity));
    return color;
}

QFont font(double size, QFont::Weight weight, bool rounded = false)
{
    QFont f;
    f.setPixelSize(int(std::lround(size)));
    f.setWeight(weight);
    // The rounded flag only sets a sans-serif style hint.
    if (rounded)
        f.setStyleHint(QFont::SansSerif);
    return f;
}

} // namespace

void PebboWidgetCard::drawSymbol(QPainter &painter, const QString &name, const QRectF &box,
                                 const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Draws into the largest square centred in the box, so a 40 by 20 box draws into 20 by 20. The
    // pen is 10% of that side but never under 1. An unknown symbol name draws nothing.
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QPen pen(color, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == QLatin1String("pawprint.fill")) {
        // The paw is filled without an outline: one pad ellipse and four toes, placed as fractions
        // of the side.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(r.x() + s * 0.27, r.y() + s * 0.48, s * 0.46, s * 0.42));
        for (const QPointF toe :
             {QPointF(0.12, 0.36), QPointF(0.32, 0.12), QPointF(0.58, 0.12), QPointF(0.78, 0.36)})
            painter.drawEllipse(
                QRectF(r.x() + s * toe.x() - s * 0.02, r.y() + s * toe.y(), s * 0.2, s * 0.24));
    } else if (name == QLatin1String("house")) {
        QPainterPath path;
        path.moveTo(r.x() + s * 0.1, r.y() + s * 0.5);
        path.lineTo(r.center().x(), r.y() + s * 0.1);
        path.lineTo(r.right() - s * 0.1, r.y() + s * 0.5);
        path.moveTo(r.x() + s * 0.22, r.y() + s * 0.4);
        path.lineTo(r.x() + s * 0.22, r.bottom() - s * 0.1);
        path.lineTo(r.right() - s * 0.22, r.bottom() - s * 0.1);
        path.lineTo(r.right() - s * 0.22, r.y() + s * 0.4);
        painter.drawPath(path);
    } else if (name == QLatin1String("note.text")) {
        painter.drawRoundedRect(r.adjusted(s * 0.15, s * 0.08, -s * 0.15, -s * 0.08), s * 0.1, s * 0.1);
        for (double y : {0.35, 0.52, 0.69})
            painter.drawLine(QPointF(r.x() + s * 0.32, r.y() + s * y),
                             QPointF(r.right() - s * 0.32, r.y() + s * y));
    } else if (name == QLatin1String("checkmark.circle")) {
        painter.drawEllipse(r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
        painter.drawPolyline(QPolygonF{QPointF(r.x() + s * 0.3, r.y() + s * 0.52),
                                       QPointF(r.x() + s * 0.45, r.y() + s * 0.66),
                                       QPointF(r.x() + s * 0.7, r.y() + s * 0.36)});
    } else if (name == QLatin1String("moon")) {
        QPainterPath disc;
        disc.addEllipse(r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12));
        QPainterPath bite;
        // The bite is shifted up and to the right, and subtracting it from the disc leaves a
        // crescent.
        bite.addEllipse(r.adjusted(s * 0.34, s * 0.02, s * 0.1, -s * 0.3));
        painter.drawPath(disc.subtracted(bite));
    } else if (name == QLatin1String("arrow.down.circle")) {
        painter.drawEllipse(r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
        painter.drawLine(QPointF(r.center().x(), r.y() + s * 0.28), QPointF(r.center().x(), r.y() + s * 0.7));
        painter.drawPolyline(QPolygonF{QPointF(r.x() + s * 0.33, r.y() + s * 0.52),
                                       QPointF(r.center().x(), r.y() + s * 0.7),
                                       QPointF(r.right() - s * 0.33, r.y() + s * 0.52)});
    }
    painter.restore();
}

namespace {

constexpr double tileHeight = 10 * 1.3 + 14; // one line of the 10-point font and 7 points above and below

} // namespace

const QColor PebboWidgetCard::cocoa = QColor::fromRgb(98, 71, 52);
const QString PebboWidgetCard::title = QStringLiteral("Pebbo 的小窝");
const QString PebboWidgetCard::compactFooter = QStringLiteral("点一下，回到小窝");
const QString PebboWidgetCard::subtitle = QStringLiteral("今天，也安静陪着你。");

PebboWidgetCard::PebboWidgetCard(bool compact, std::optional<QImage> dog)
    : m_compact(compact)
    , m_dog(std::move(dog))
{
    // With no image given, the bundled widget-dog PNG is loaded. A missing path or a failed load
    // leaves no dog, and the paw is drawn instead.
    if (!m_dog) {
        const QString path = Bundle::main().resourcePath(QStringLiteral("widget-dog"), QStringLiteral("png"));
        QImage image;
        if (!path.isEmpty() && image.load(path) && !image.isNull())
            m_dog = image;
    }
    // A given but null image is dropped too, so a set m_dog is always a drawable image.
    if (m_dog && m_dog->isNull())
        m_dog.reset();
}

QRectF PebboWidgetCard::pictureRect(QSizeF size) const
{
    if (m_compact) {
        // The compact picture fills the width between a 13-point title line and a 10-point footer
        // line, both at 1.3 line height, and its height never goes negative.
        const double header = 13 * 1.3;
        const double footer = 10 * 1.3;
        return QRectF(0, header, size.width(), std::max(0.0, size.height() - header - footer));
    }
    return QRectF(0, 0, std::min(120.0, size.width()), size.height());
}

QList<PebboWidgetCard::Link> PebboWidgetCard::links(QSizeF size) const
{
    if (m_compact)
        return {};
    // Tiles start 14 to the right of the picture column.
    const double left = std::min(120.0, size.width()) + 14;
    const double width = std::max(0.0, size.width() - left);
    // Title, subtitle and the two rows, spaced by 10, centred vertically.
    const double content = 18 * 1.3 + 10 + 11 * 1.3 + 10 + tileHeight + 10 + tileHeight;
    // This is the top of the first tile row: the centred block's top plus the title, subtitle and
    // gaps above it. At height 160 the block is 121.7, so it starts at 19.15 and the first row at
    // 76.85.
    const double top = std::max(0.0, (size.height() - content) / 2) + 18 * 1.3 + 10 + 11 * 1.3 + 10;
    // Two columns with an 8-point gap.
    const double tileWidth = std::max(0.0, (width - 8) / 2);
    const QList<std::tuple<QString, QString, QString>> tiles{
        {QStringLiteral("随手记"), QStringLiteral("note.text"), QStringLiteral("pebbopet://notes")},
        {QStringLiteral("待办"), QStringLiteral("checkmark.circle"), QStringLiteral("pebbopet://reminders")},
        {QStringLiteral("安静陪伴"), QStringLiteral("moon"), QStringLiteral("pebbopet://quiet")},
        {QStringLiteral("更新"), QStringLiteral("arrow.down.circle"), QStringLiteral("pebbopet://updates")},
    };
    QList<Link> result;
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const auto &[text, symbol, url] = tiles[i];
        // Index i fills row i/2 and column i%2, so notes and reminders form the first row, and
        // quiet and updates the second.
        const double x = left + (i % 2) * (tileWidth + 8);
        const double y = top + (i / 2) * (tileHeight + 10);
        result.append(Link{text, symbol, QUrl(url), QRectF(x, y, tileWidth, tileHeight)});
    }
    return result;
}

std::optional<QUrl> PebboWidgetCard::linkAt(QSizeF size, QPointF point) const
{
    // Recomputes the tiles for this size. A compact card has none, so it never returns a link.
    for (const Link &link : links(size)) {
        if (link.rect.contains(point))
            return link.url;
    }
    return std::nullopt;
}

void PebboWidgetCard::paintPicture(QPainter &painter, const QRectF &area, double floorHeight) const
{
    // The floor shadow is an ellipse ending 7 above the area's bottom.
    const QRectF floor(area.left(), area.bottom() - 7 - floorHeight, area.width(), floorHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(cocoa, 0.09));
    painter.drawEllipse(floor);
    if (m_dog) {
        // Scaled to fit while keeping the aspect ratio, which may enlarge a small image.
        const QSizeF fitted = QSizeF(m_dog->size()).scaled(area.size(), Qt::KeepAspectRatio);
        // Bottom-aligned, centred horizontally, like the stack it sits in.
        const QRectF target(area.center().x() - fitted.width() / 2, area.bottom() - fitted.height(),
                            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *m_dog);
    } else {
        // The fallback paw's side is the area's smaller side minus 40, capped at 40 and floored at
        // 0. An area of 120 by 90 gives 40; 70 by 50 gives 10.
        const double side = std::min(40.0, std::max(0.0, std::min(area.width(), area.height()) - 40));
        const QRectF paw(area.center().x() - side / 2, area.bottom() - 20 - side, side, side);
        drawSymbol(painter, QStringLiteral("pawprint.fill"), paw, cocoa);
    }
}

void PebboWidgetCard::paintLink(QPainter &painter, const Link &link) const
{
    QPainterPath tile;
    tile.addRoundedRect(link.rect, 8, 8);
    painter.fillPath(tile, withOpacity(cocoa, 0.075));
    const QFont labelFont = font(10, QFont::Medium);
    const QFontMetricsF metrics(labelFont);
    const double symbolSide = 11;
    // Room for the text is the tile width less 12 of padding, the 11-wide symbol and a 4 gap;
    // longer titles are elided.
    const double available = std::max(0.0, link.rect.width() - 12 - symbolSide - 4);
    const QString text = metrics.elidedText(link.title, Qt::ElideRight, available);
    const double contentWidth = symbolSide + 4 + metrics.horizontalAdvance(text);
    // The symbol and the text are centred together as one block in the tile.
    const double x = link.rect.center().x() - contentWidth / 2;
    drawSymbol(painter, link.symbol,
               QRectF(x, link.rect.center().y() - symbolSide / 2, symbolSide, symbolSide), cocoa);
    painter.setFont(labelFont);
    painter.setPen(cocoa);
    painter.drawText(QRectF(x + symbolSide + 4, link.rect.top(), contentWidth, link.rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void PebboWidgetCard::paint(QPainter &painter, QSizeF size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (m_compact) {
        const QFont titleFont = font(13, QFont::DemiBold);
        painter.setFont(titleFont);
        painter.setPen(cocoa);
        const double header = 13 * 1.3;
        // The title leaves 16 on the right for the house symbol.
        painter.drawText(QRectF(0, 0, size.width() - 16, header),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, size.width() - 16));
        drawSymbol(painter, QStringLiteral("house"), QRectF(size.width() - 13, (header - 12) / 2, 12, 12),
                   cocoa);
        paintPicture(painter, pictureRect(size), 21);
        painter.setFont(font(10, QFont::Normal));
        painter.setPen(withOpacity(cocoa, 0.72));
        painter.drawText(QRectF(0, size.height() - 10 * 1.3, size.width(), 10 * 1.3),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, compactFooter);
    } else {
        paintPicture(painter, pictureRect(size), 27);
        const QList<Link> tiles = links(size);
        const double left = std::min(120.0, size.width()) + 14;
        const double width = std::max(0.0, size.width() - left);
        // Derived back from the first tile's top by subtracting the heights links added, so the
        // text and the tiles share one layout.
        const double top = tiles.isEmpty() ? 0 : tiles.first().rect.top() - 10 - 11 * 1.3 - 10 - 18 * 1.3;
        QFont titleFont = font(18, QFont::Bold, true);
        painter.setFont(titleFont);
        painter.setPen(cocoa);
        painter.drawText(QRectF(left, top, width, 18 * 1.3),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, width));
        painter.setFont(font(11, QFont::Normal));
        painter.setPen(withOpacity(cocoa, 0.7));
        painter.drawText(QRectF(left, top + 18 * 1.3 + 10, width, 11 * 1.3),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, subtitle);
        for (const Link &link : tiles)
            paintLink(painter, link);
    }
    painter.restore();
}

QImage PebboWidgetCard::render(QSize size, double devicePixelRatio) const
{
    // The buffer is the size times the ratio in device pixels, with the ratio recorded, so
    // painting uses logical units. For example, 200 by 100 at ratio 2 gives a 400 by 200 image.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QSizeF(size));
    return image;
}

PebboWidgetCardView::PebboWidgetCardView(PebboWidgetCard card, QWidget *parent)
    : QWidget(parent)
    , m_card(std::move(card))
{
}

void PebboWidgetCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_card.paint(painter, QSizeF(size()));
}

void PebboWidgetCardView::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release over a tile acts: it emits the signal, then asks the desktop to open the URL.
    if (const auto url = m_card.linkAt(QSizeF(size()), event->position())) {
        emit linkActivated(*url);
        QDesktopServices::openUrl(*url);
    }
}

} // namespace pebbo

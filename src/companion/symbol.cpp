/*
 * Draws a small icon set from painter paths built by hand in grid units. A single static table
 * maps each name to a drawer. Symbol::draw looks the name up, renders the drawer into its own
 * transparent square image sized in device pixels, then scales that image into the target rect.
 * Symbol::pixmap and SymbolView both paint through draw, and the view falls back to the palette's
 * text colour when no colour is set.
 */
#include "companion/symbol.h"

#include "companion/nest_palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace pebbo {

namespace {

// Every symbol is drawn on a 24 x 24 grid; `p` strokes and fills in the symbol's colour.
struct Pen {
    // Drawers that need a composition mode reach this painter directly.
    QPainter &p;
    QColor color;
    // Multiplies every stroke width, so a weight of 2 turns the default 1.8 into 3.6. Fills ignore
    // it.
    double weight;

    void stroke(const QPainterPath &path, double width = 1.8) const
    {
        // Drops any brush left by an earlier fill, so a stroked path is never filled as well.
        p.setBrush(Qt::NoBrush);
        // Round caps and joins give open line ends and corners a rounded finish.
        p.setPen(QPen(color, width * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
    void fill(const QPainterPath &path) const
    {
        // Drops the pen in the same way, so fills carry no outline.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
    }
};

QPainterPath circle(double cx, double cy, double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    // The first point starts the subpath and each later point adds a straight segment. An empty
    // list gives an empty path, and one point gives a path with no segments.
    bool first = true;
    for (const QPointF &point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

QPainterPath check()
{
    // Both checkmark symbols use this same tick.
    return polyline({{7.5, 12.3}, {10.7, 15.4}, {16.6, 8.8}});
}

QPainterPath paw()
{
    QPainterPath path;
    // One pad and four toes are separate ellipses in one path, so stroking outlines each of them.
    path.addEllipse(QPointF(12, 16), 5.2, 4.3);
    path.addEllipse(QPointF(5.2, 10.6), 2.2, 2.8);
    path.addEllipse(QPointF(9.3, 6.2), 2.3, 3.0);
    path.addEllipse(QPointF(14.7, 6.2), 2.3, 3.0);
    path.addEllipse(QPointF(18.8, 10.6), 2.2, 2.8);
    return path;
}

QPainterPath moon()
{
    QPainterPath outer = circle(12, 12, 8.5);
    QPainterPath bite = circle(16.5, 8, 7.2);
    // A disc with a smaller offset disc removed, leaving a crescent that opens towards the upper
    // right of the grid.
    return outer.subtracted(bite);
}

// A four-pointed star made of eight vertices that alternate between the outer radius and 0.28 of
// it.
QPainterPath star(double cx, double cy, double r)
{
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees start at -90, which points straight up because y grows downward. The
        // even vertices are therefore the points at top, right, bottom and left.
        const double angle = M_PI / 4 * i - M_PI / 2;
        // Example: r 10 puts the points 10 units from the centre and the inner corners 2.8 units
        // from it.
        const double radius = (i % 2 == 0) ? r : r * 0.28;
        const QPointF point(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // Closes the path from the last inner vertex back to the top point.
    path.closeSubpath();
    return path;
}

QPainterPath heart()
{
    QPainterPath path;
    // Two mirrored lobes run from the bottom tip at (12, 20) and meet at the dip at (12, 7.8).
    path.moveTo(12, 20);
    path.cubicTo(4, 14.5, 2.5, 10.5, 4.2, 7.3);
    path.cubicTo(6, 4, 10.3, 4.3, 12, 7.8);
    path.cubicTo(13.7, 4.3, 18, 4, 19.8, 7.3);
    path.cubicTo(21.5, 10.5, 20, 14.5, 12, 20);
    path.closeSubpath();
    return path;
}

QPainterPath shirt()
{
    // The last point repeats the first, so the outline closes with a segment while the subpath
    // itself stays open.
    return polyline({{8.5, 4},
                     {3, 7},
                     {4.8, 11.2},
                     {7, 10.4},
                     {7, 20},
                     {17, 20},
                     {17, 10.4},
                     {19.2, 11.2},
                     {21, 7},
                     {15.5, 4},
                     {8.5, 4}});
}

QPainterPath pencil()
{
    return polyline({{15.5, 4.5}, {19.5, 8.5}, {8.5, 19.5}, {4, 20}, {4.5, 15.5}, {15.5, 4.5}});
}

// Three separate open subpaths: the top bar, the head outline and the needle.
QPainterPath pin()
{
    QPainterPath path = polyline({{9, 3.5}, {15, 3.5}});
    path.addPath(polyline({{10, 3.5}, {10, 10}, {7, 13.5}, {17, 13.5}, {14, 10}, {14, 3.5}}));
    path.addPath(polyline({{12, 13.5}, {12, 21}}));
    return path;
}

QPainterPath pinHead()
{
    // The head alone, ending on its starting point, so pin.fill can fill it before the full pin is
    // stroked over it.
    return polyline({{10, 3.5}, {10, 10}, {7, 13.5}, {17, 13.5}, {14, 10}, {14, 3.5}, {10, 3.5}});
}

using Drawer = std::function<void(const Pen &)>;

// Built once, on the first call, as a function-local static; every later lookup shares it.
const std::map<QString, Drawer> &drawers()
{
    // These keys are the only names exists() and draw() accept. std::map compares them exactly,
    // with case and dots as written.
    static const std::map<QString, Drawer> table{
        {QStringLiteral("pawprint"), [](const Pen &p) { p.stroke(paw(), 1.5); }},
        {QStringLiteral("pawprint.fill"), [](const Pen &p) { p.fill(paw()); }},
        {QStringLiteral("tshirt"), [](const Pen &p) { p.stroke(shirt()); }},
        {QStringLiteral("circle"), [](const Pen &p) { p.stroke(circle(12, 12, 9)); }},
        {QStringLiteral("checkmark.circle"),
         [](const Pen &p) {
             p.stroke(circle(12, 12, 9));
             p.stroke(check());
         }},
        {QStringLiteral("checkmark.circle.fill"),
         [](const Pen &p) {
             p.fill(circle(12, 12, 10));
             // DestinationOut erases the filled disc wherever the tick is stroked, leaving a
             // see-through tick. The next line puts the normal mode back so later drawing composes
             // as usual.
             p.p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
             p.stroke(check(), 2.2);
             p.p.setCompositionMode(QPainter::CompositionMode_SourceOver);
         }},
        {QStringLiteral("note.text"),
         [](const Pen &p) {
             QPainterPath page;
             page.addRoundedRect(QRectF(4.5, 3.5, 15, 17), 2.5, 2.5);
             p.stroke(page);
             // The bottom line (y 15.5, which is above 15) stops at x 13, and the other two stop
             // at x 16.
             for (double y : {8.5, 12.0, 15.5})
                 p.stroke(polyline({{8, y}, {y > 15 ? 13.0 : 16.0, y}}), 1.5);
         }},
        {QStringLiteral("paintbrush.pointed"),
         [](const Pen &p) {
             p.stroke(polyline({{20, 4}, {11.5, 12.5}}), 2.2);
             QPainterPath tip;
             tip.moveTo(11.8, 11.2);
             tip.cubicTo(9.5, 10, 7, 11.5, 6.8, 14.2);
             tip.cubicTo(6.6, 16.8, 5.5, 18.6, 3.8, 20.2);
             tip.cubicTo(8.5, 20.5, 12.8, 18.4, 12.8, 13.6);
             tip.closeSubpath();
             p.fill(tip);
         }},
        {QStringLiteral("slider.horizontal.3"),
         [](const Pen &p) {
             // Three tracks at y 6, 12 and 18, each with a filled knob at its own x position.
             const double ys[] = {6, 12, 18};
             const double knobs[] = {15, 8, 13};
             for (int i = 0; i < 3; ++i) {
                 p.stroke(polyline({{3.5, ys[i]}, {20.5, ys[i]}}), 1.5);
                 p.fill(circle(knobs[i], ys[i], 2.6));
             }
         }},
        {QStringLiteral("arrow.down.circle"),
         [](const Pen &p) {
             p.stroke(circle(12, 12, 9));
             p.stroke(polyline({{12, 7}, {12, 16.5}}));
             p.stroke(polyline({{8.2, 12.8}, {12, 16.6}, {15.8, 12.8}}));
         }},
        {QStringLiteral("moon"), [](const Pen &p) { p.stroke(moon(), 1.6); }},
        {QStringLiteral("moon.fill"), [](const Pen &p) { p.fill(moon()); }},
        {QStringLiteral("moon.stars"),
         [](const Pen &p) {
             p.stroke(moon(), 0.9);
             p.fill(star(18.5, 5.5, 2.6));
             p.fill(star(20.5, 11.5, 1.6));
         }},
        {QStringLiteral("star.fill"), [](const Pen &p) { p.fill(star(12, 12, 10)); }},
        {QStringLiteral("heart"), [](const Pen &p) { p.stroke(heart(), 1.6); }},
        {QStringLiteral("cursorarrow"),
         [](const Pen &p) {
             QPainterPath arrow = polyline({{6, 3.5},
                                            {6, 19},
                                            {10, 15.2},
                                            {12.8, 21},
                                            {15.2, 19.9},
                                            {12.5, 14.2},
                                            {18, 14.2},
                                            {6, 3.5}});
             p.stroke(arrow, 1.5);
         }},
        {QStringLiteral("pencil"),
         [](const Pen &p) {
             p.stroke(pencil(), 1.6);
             p.stroke(polyline({{13, 7}, {17, 11}}), 1.4);
         }},
        {QStringLiteral("pencil.line"),
         [](const Pen &p) {
             // The shift moves the pencil tip from y 20 up to 17.5, so it sits clear of the base
             // line drawn at y 21.5.
             QTransform t;
             t.translate(0, -2.5);
             p.stroke(t.map(pencil()), 1.6);
             p.stroke(polyline({{4, 21.5}, {20, 21.5}}), 1.5);
         }},
        {QStringLiteral("trash"),
         [](const Pen &p) {
             p.stroke(polyline({{4, 6.5}, {20, 6.5}}));
             p.stroke(polyline({{9.5, 6.5}, {9.5, 4}, {14.5, 4}, {14.5, 6.5}}), 1.5);
             p.stroke(polyline({{6, 6.5}, {7.2, 20.5}, {16.8, 20.5}, {18, 6.5}}));
             p.stroke(polyline({{10, 10}, {10, 17}}), 1.4);
             p.stroke(polyline({{14, 10}, {14, 17}}), 1.4);
         }},
        {QStringLiteral("plus"),
         [](const Pen &p) {
             p.stroke(polyline({{12, 4.5}, {12, 19.5}}), 2.2);
             p.stroke(polyline({{4.5, 12}, {19.5, 12}}), 2.2);
         }},
        {QStringLiteral("xmark"),
         [](const Pen &p) {
             p.stroke(polyline({{6, 6}, {18, 18}}), 2.0);
             p.stroke(polyline({{18, 6}, {6, 18}}), 2.0);
         }},
        {QStringLiteral("cup.and.saucer"),
         [](const Pen &p) {
             QPainterPath cup = polyline({{5, 7.5}, {6.2, 14.5}});
             cup.cubicTo(6.6, 16.6, 8.2, 17.5, 10, 17.5);
             cup.lineTo(11, 17.5);
             cup.cubicTo(12.8, 17.5, 14.4, 16.6, 14.8, 14.5);
             cup.lineTo(16, 7.5);
             cup.closeSubpath();
             p.stroke(cup, 1.6);
             QPainterPath handle;
             handle.moveTo(15.7, 9.3);
             handle.cubicTo(19.5, 8.6, 20.5, 12.8, 15, 13.4);
             p.stroke(handle, 1.5);
             p.stroke(polyline({{3, 20.2}, {18, 20.2}}), 1.6);
             p.stroke(polyline({{9, 2.5}, {8.3, 4}, {9, 5.5}}), 1.1);
             p.stroke(polyline({{12.2, 2.5}, {11.5, 4}, {12.2, 5.5}}), 1.1);
         }},
        {QStringLiteral("envelope"),
         [](const Pen &p) {
             QPainterPath body;
             body.addRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
             p.stroke(body, 1.5);
             p.stroke(polyline({{3.8, 6.6}, {12, 13}, {20.2, 6.6}}), 1.5);
         }},
        {QStringLiteral("pin"), [](const Pen &p) { p.stroke(pin(), 1.6); }},
        {QStringLiteral("pin.fill"),
         [](const Pen &p) {
             // The head is filled first and the full outline is then stroked over it.
             p.fill(pinHead());
             p.stroke(pin(), 1.6);
         }},
        {QStringLiteral("paintpalette"),
         [](const Pen &p) {
             QPainterPath board;
             board.moveTo(12, 3.5);
             board.cubicTo(6.5, 3.5, 3, 7.5, 3, 12);
             board.cubicTo(3, 17, 7, 20.5, 11.5, 20.5);
             board.cubicTo(13.5, 20.5, 13.8, 18.8, 13, 17.5);
             board.cubicTo(12, 15.8, 13.3, 14.2, 15.2, 14.4);
             board.cubicTo(18.5, 14.8, 21, 13.8, 21, 11);
             board.cubicTo(21, 6.8, 17, 3.5, 12, 3.5);
             board.closeSubpath();
             p.stroke(board, 1.5);
             // Four paint dots, filled, inside the stroked outline of the board.
             for (QPointF dot : {QPointF(7.5, 11), QPointF(9.5, 7.2), QPointF(14.2, 7), QPointF(17.3, 10)})
                 p.fill(circle(dot.x(), dot.y(), 1.5));
         }},
        {QStringLiteral("house"),
         [](const Pen &p) {
             p.stroke(polyline({{3, 11.5}, {12, 3.8}, {21, 11.5}}), 1.5);
             p.stroke(polyline({{5.5, 9.5}, {5.5, 20}, {18.5, 20}, {18.5, 9.5}}), 1.5);
             p.stroke(polyline({{10, 20}, {10, 14}, {14, 14}, {14, 20}}), 1.5);
         }},
    };
    return table;
}

} // namespace

bool Symbol::exists(const QString &name)
{
    return drawers().count(name) > 0;
}

void Symbol::draw(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color,
                  double weight)
{
    const auto found = drawers().find(name);
    // An unknown name returns before the painter is touched, so nothing is drawn.
    if (found == drawers().end())
        return;
    const double side = std::min(rect.width(), rect.height());
    // An empty or inverted rect draws nothing and allocates no image.
    if (side <= 0)
        return;
    // Drawn apart first, so a symbol that cuts shapes out of itself never cuts into what lies beneath.
    const double scale = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0) *
                         std::max(1.0, std::sqrt(std::abs(painter.worldTransform().determinant())));
    // The pixel side is the logical side times the device pixel ratio times the painter's linear
    // scale, which is the square root of the transform determinant. Each factor is floored at 1.
    // Example: a 16 px rect on a 2x screen with no transform gives 32 pixels; a world scale of 0.5
    // is raised to 1, so the result is still 32.
    const int pixels = std::max(1, int(std::ceil(side * scale)));
    // Premultiplied ARGB cleared to transparent, so only the drawer's strokes and fills carry
    // colour.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // This painter ends at the closing brace, before the finished image is drawn onto the
        // caller's painter.
        QPainter own(&image);
        own.setRenderHint(QPainter::Antialiasing);
        // Scales the 24 grid units to the full image. At 48 pixels each unit covers 2 pixels, and
        // stroke widths grow with it.
        own.scale(pixels / 24.0, pixels / 24.0);
        found->second(Pen{own, color, weight});
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Uses a square of the shorter side, centred in rect. A 40 x 20 rect at the origin gets a 20 x
    // 20 square starting at x 10, and smooth filtering scales the image down to it.
    painter.drawImage(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), image);
    painter.restore();
}

QPixmap Symbol::pixmap(const QString &name, int size, const QColor &color, double devicePixelRatio)
{
    // The backing store is in device pixels with the ratio set, so painting stays in logical
    // units. Size 16 at ratio 2 gives a 32 x 32 pixmap that is painted as 16 x 16.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Drawn at weight 1. The pixmap stays fully transparent for an unknown name.
    draw(painter, name, QRectF(0, 0, size, size), color);
    return pixmap;
}

SymbolView::SymbolView(const QString &name, int size, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
{
    // Mouse events pass through to whatever lies beneath the icon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The size is fixed at construction; later changes of name, colour or weight only repaint.
    setFixedSize(sizeHint());
}

void SymbolView::setName(const QString &name)
{
    m_name = name;
    update();
}

void SymbolView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void SymbolView::setWeight(double weight)
{
    m_weight = weight;
    update();
}

QSize SymbolView::sizeHint() const
{
    return {m_size, m_size};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // An invalid, default-constructed colour means none was set, so the palette's text colour is
    // read again on each paint.
    const QColor color = m_color.isValid() ? m_color : nestPalette(this).text();
    Symbol::draw(painter, m_name, QRectF(rect()), color, m_weight);
}

} // namespace pebbo

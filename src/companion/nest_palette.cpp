/*
 * Turns a nest decoration into the colours the window paints with, and passes that palette down
 * the widget tree through a dynamic property. The constructor fixes the page and sidebar colours
 * for the style and derives `dark` from the page's lightness. Accent, text, card and ink colours
 * are then computed from those on each call. nestPalette() climbs from a widget through its
 * parents to the first one carrying the property, so a palette set on a host reaches every
 * descendant that asks for it.
 */
#include "companion/nest_palette.h"

#include "store/color_hex.h"

#include <QVariant>
#include <QWidget>

#include <cmath>

namespace pebbo {

namespace {

// Property name that setNestPalette writes and nestPalette looks up.
const char *const paletteProperty = "pebboNestPalette";

double linear(double x)
{
    // Converts one sRGB channel in 0..1 to linear light: a straight division up to 0.04045 and the
    // power curve above it, e.g. 0.5 gives about 0.214.
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

} // namespace

NestPalette::NestPalette()
    : NestPalette(NestDecoration())
{
}

NestPalette::NestPalette(const NestDecoration &decoration)
    : style(decoration.style)
{
    // Only the original style reads the decoration's colour texts; the other styles ignore them.
    switch (style) {
    case NestStyle::original:
        pageNS = colorFromHex(decoration.pageHex);
        sideNS = colorFromHex(decoration.sidebarHex);
        break;
    case NestStyle::pebbo:
        pageNS = colorFromHex(QStringLiteral("#FFF5E5"));
        sideNS = colorFromHex(QStringLiteral("#825A3F"));
        break;
    case NestStyle::dusto:
        pageNS = colorFromHex(QStringLiteral("#EDF2F8"));
        sideNS = colorFromHex(QStringLiteral("#303B4B"));
        break;
    }
    dark = lightness(pageNS) < 0.179;
}

QColor NestPalette::accent() const
{
    // On a dark page the accent is white for every style.
    if (dark)
        return Qt::white;
    switch (style) {
    case NestStyle::pebbo:
        return colorFromHex(QStringLiteral("#8B5737"));
    case NestStyle::dusto:
        return colorFromHex(QStringLiteral("#486585"));
    case NestStyle::original:
        break;
    }
    // In the original style the sidebar colour becomes the accent only while its lightness is
    // under 0.3; a lighter sidebar gets the fixed fallback.
    return lightness(sideNS) < 0.3 ? sideNS : colorFromHex(QStringLiteral("#624734"));
}

QColor NestPalette::text() const
{
    if (style == NestStyle::dusto)
        return colorFromHex(QStringLiteral("#2D3845"));
    // Only an original page under 0.45 gets black or white text: below 0.179 it is white, from
    // there up to 0.45 it is black.
    if (style == NestStyle::original && lightness(pageNS) < 0.45)
        return dark ? QColor(Qt::white) : QColor(Qt::black);
    return colorFromHex(QStringLiteral("#3F3027"));
}

QColor NestPalette::cardSurface() const
{
    if (!dark)
        return Qt::white;
    // Each channel is scaled by 0.88, e.g. a page red of 0.2 becomes 0.176.
    const double keep = 1 - 0.12;
    return QColor::fromRgbF(float(pageNS.redF() * keep), float(pageNS.greenF() * keep),
                            float(pageNS.blueF() * keep));
}

QColor NestPalette::sidebarInk() const
{
    return inkOn(sideNS);
}

QColor NestPalette::inkOn(const QColor &background)
{
    return lightness(background) > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}

double NestPalette::lightness(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // The weights add up to 1, so white gives 1 and black 0. toRgb() first converts colours given
    // in other specs.
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

const NestPalette &NestPalette::defaultPalette()
{
    static const NestPalette palette{NestDecoration()};
    return palette;
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies the existing alpha, so a half-opaque colour at opacity 0.5 ends at 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

NestPalette nestPalette(const QWidget *widget)
{
    // The nearest ancestor wins, so a palette set on an inner widget shadows one set on the
    // window. With a null widget the loop is skipped and the default is returned.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(paletteProperty);
        if (value.isValid())
            return value.value<NestPalette>();
    }
    return NestPalette::defaultPalette();
}

void setNestPalette(QWidget *widget, const NestPalette &palette)
{
    widget->setProperty(paletteProperty, QVariant::fromValue(palette));
    widget->update();
}

} // namespace pebbo

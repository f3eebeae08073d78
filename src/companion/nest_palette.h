#pragma once

#include "core/nest_decoration.h"

#include <QColor>
#include <QMetaType>

class QWidget;

namespace pebbo {

// The window's colour scheme derived from a nest decoration. Pages never read the decoration's colour
// texts themselves: they read the palette their host hands down (see nestPalette()).
struct NestPalette {
    NestStyle style = NestStyle::original;
    QColor pageNS;
    QColor sideNS;
    bool dark = false;

    NestPalette();
    explicit NestPalette(const NestDecoration &decoration);

    QColor accent() const;
    QColor text() const;
    // White on a light page; on a dark one the page colour blended 12 % toward black.
    QColor cardSurface() const;
    // Black when the sidebar's lightness is above 0.179, otherwise white.
    QColor sidebarInk() const;
    static QColor inkOn(const QColor &background);

    // Relative lightness of an sRGB colour, 0 (black) to 1 (white).
    static double lightness(const QColor &color);

    // The palette of a new decoration; what a view outside any host reads.
    static const NestPalette &defaultPalette();

    bool operator==(const NestPalette &) const = default;
};

// The colour with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

// The palette in force for a widget: the one set on it or its nearest ancestor, else the default.
NestPalette nestPalette(const QWidget *widget);
// Hands a palette down to the widget and everything below it.
void setNestPalette(QWidget *widget, const NestPalette &palette);

} // namespace pebbo

Q_DECLARE_METATYPE(pebbo::NestPalette)

#pragma once

#include <QPalette>
#include <QString>

#include <optional>

class QWidget;

namespace pebbo {

// The application-wide look, light or dark: the Fusion style with a light or a dark palette. Panels
// that must read the same on every desktop (the floating cards) pin themselves to the light look and
// keep it whatever the application's look becomes.
class Appearance {
public:
    enum class Name { light, dark };

    // "light" and "dark": the names check runs put into their keys and capture names.
    static QString rawValue(Name name);
    static std::optional<Name> fromRaw(const QString &text);

    // The whole palette of a look, every role of every colour group set.
    static QPalette palette(Name name);
    // Gives the application the look: the Fusion style and the look's palette.
    static void apply(Name name);
    // The look last applied; light before any.
    static Name current();

    // The widget keeps the light look: its own roles over the light palette, every role of every group
    // set on the widget itself, so a later change of the application's look does not reach it or the
    // children that take their colours from it.
    static void pinLight(QWidget *widget, const QPalette &own = QPalette());
    // The palette pinLight() gives a widget with these own roles.
    static QPalette pinnedLight(const QPalette &own);
};

} // namespace pebbo

/*
 * Builds the light and dark palettes for the Fusion style, installs one application-wide, and
 * records which one in a file-level variable that current() reads. palette() marks every role as
 * set, so a palette given to the application or pinned on a widget carries its own value for each
 * role. pinnedLight lays a widget's explicitly set roles over the complete light palette.
 */
#include "platform/appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <memory>

namespace pebbo {

namespace {

const QString fusion = QStringLiteral("Fusion");

Appearance::Name currentName = Appearance::Name::light;

// The three colour groups a palette keeps apart; setEveryRole and pinnedLight both walk exactly
// these.
constexpr QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// Marks every role of every group as set, so nothing of the palette is taken from elsewhere.
void setEveryRole(QPalette &palette)
{
    for (const QPalette::ColorGroup group : groups) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = QPalette::ColorRole(role);
            // NoRole names no colour, so it is skipped.
            if (colorRole == QPalette::NoRole)
                continue;
            // Writing a role's own brush back changes no colour but marks the role as set in the
            // palette's resolve mask, so Qt does not fill it from a parent or the application
            // palette.
            palette.setBrush(group, colorRole, palette.brush(group, colorRole));
        }
    }
}

QPalette lightPalette()
{
    const std::unique_ptr<QStyle> style(QStyleFactory::create(fusion));
    // Fusion's standard palette when the style can be created, otherwise one derived from the
    // window grey alone.
    QPalette palette = style ? style->standardPalette() : QPalette(QColor(0xEF, 0xEF, 0xEF));
    // Fusion's own text colours, stated so a desktop theme never lends its own.
    palette.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    return palette;
}

QPalette darkPalette()
{
    const QColor window(0x35, 0x35, 0x35);
    const QColor text(0xF0, 0xF0, 0xF0);
    const QColor disabledText(0x7F, 0x7F, 0x7F);
    const QColor accent(0x2A, 0x82, 0xDA);
    // The QPalette(QColor) constructor derives every role from one colour; the lines below
    // override the roles this look defines.
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    palette.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8C, 0x8C, 0x8C));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xFF, 0x5A, 0x5A));
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    palette.setColor(QPalette::Mid, QColor(0x2E, 0x2E, 0x2E));
    palette.setColor(QPalette::Dark, QColor(0x23, 0x23, 0x23));
    palette.setColor(QPalette::Shadow, QColor(0x14, 0x14, 0x14));
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, QColor(0x8E, 0x6B, 0xD6));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // All three kinds of disabled text share one grey, so disabled controls read as dimmed on the
    // dark window.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}

} // namespace

QString Appearance::rawValue(Name name)
{
    switch (name) {
    case Name::light:
        return QStringLiteral("light");
    case Name::dark:
        return QStringLiteral("dark");
    }
    // Reached only for a value outside the enum; it falls back to the light name.
    return QStringLiteral("light");
}

std::optional<Appearance::Name> Appearance::fromRaw(const QString &text)
{
    // Matching is exact and case-sensitive: "Dark" gives nullopt.
    for (const Name name : {Name::light, Name::dark}) {
        if (text == rawValue(name))
            return name;
    }
    return std::nullopt;
}

QPalette Appearance::palette(Name name)
{
    QPalette result = name == Name::dark ? darkPalette() : lightPalette();
    setEveryRole(result);
    return result;
}

void Appearance::apply(Name name)
{
    // The style is replaced only when it is not already Fusion (compared case-insensitively), so a
    // repeated apply keeps the existing style object.
    if (QApplication::style() == nullptr ||
        QApplication::style()->name().compare(fusion, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(fusion);
    QApplication::setPalette(palette(name));
    // currentName changes only after both the style and the palette are installed.
    currentName = name;
}

Appearance::Name Appearance::current()
{
    return currentName;
}

QPalette Appearance::pinnedLight(const QPalette &own)
{
    QPalette result = palette(Name::light);
    for (const QPalette::ColorGroup group : groups) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = QPalette::ColorRole(role);
            // Only roles set in own win: an own palette with only Base set in the Active group
            // gives the full light palette with that one brush replaced.
            if (colorRole != QPalette::NoRole && own.isBrushSet(group, colorRole))
                result.setBrush(group, colorRole, own.brush(group, colorRole));
        }
    }
    return result;
}

void Appearance::pinLight(QWidget *widget, const QPalette &own)
{
    // A null widget is ignored.
    if (widget)
        widget->setPalette(pinnedLight(own));
}

} // namespace pebbo

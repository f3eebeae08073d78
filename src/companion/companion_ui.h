#pragma once

#include "companion/nest_palette.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QWidget;
class QBoxLayout;

namespace pebbo {

// Small shared helpers for building the pages' widgets. Sizes are in points.
namespace CompanionUi {

QFont font(double size, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double size);

// A plain-text label (texts may come from files) in a colour; `wrap` lets it take several lines.
QLabel *label(const QString &text, const QFont &font, const QColor &color, bool wrap = false,
              QWidget *parent = nullptr);
void setLabelColor(QLabel *label, const QColor &color);

// Removes every item of the layout; widgets are hidden and deleted later, so a control whose click
// caused the rebuild may still finish its signal.
void clear(QLayout *layout);

// A flexible space of minimum length 0.
void addFlexibleSpace(QBoxLayout *layout);

} // namespace CompanionUi

} // namespace pebbo

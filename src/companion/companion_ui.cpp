/*
 * Builds the small pieces the companion pages share: fonts with one family list and a pixel size,
 * plain-text labels coloured through their palette, and a layout clear that tears down a section
 * being rebuilt while leaving its widgets alive until the event loop runs again.
 */
#include "companion/companion_ui.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace pebbo::CompanionUi {

QFont font(double size, QFont::Weight weight)
{
    QFont font;
    // The pages' texts are mostly Chinese; one family for both scripts keeps the lines even.
    font.setFamilies(
        {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans")});
    // The size is rounded to whole pixels with qRound and set as a pixel size, so 12.5 becomes 13
    // and 12.4 becomes 12.
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(double size)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qRound(size));
    return font;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, bool wrap, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    setLabelColor(label, color);
    return label;
}

void setLabelColor(QLabel *label, const QColor &color)
{
    // The colour goes into the label's own palette copy, so it overrides whatever colour the label
    // would inherit from its parent.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    // Inside a button a label draws with the button's text role.
    palette.setColor(QPalette::ButtonText, color);
    label->setPalette(palette);
}

void clear(QLayout *layout)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop; a nested layout is
    // emptied recursively before its item is deleted.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *child = item->layout()) {
            clear(child);
        }
        delete item;
    }
}

void addFlexibleSpace(QBoxLayout *layout)
{
    layout->addStretch(1);
}

} // namespace pebbo::CompanionUi

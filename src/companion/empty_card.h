#pragma once

#include "companion/surface.h"

namespace pebbo {

// The card a list page shows when its list is empty: a symbol over a message, across the whole width.
class EmptyCard : public Surface {
    Q_OBJECT
public:
    EmptyCard(const QString &icon, const QString &text, QWidget *parent = nullptr);

    const QString &icon() const { return m_icon; }
    const QString &text() const { return m_text; }

private:
    QString m_icon;
    QString m_text;
};

} // namespace pebbo

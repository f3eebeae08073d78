/*
 * Lays out and paints the break card. A title row with a cup symbol and a close button, the
 * message, and a row with two text buttons are stacked in a column, with stretches above and
 * below. The constructor pins a light palette built around one brown ink. paintEvent fills a
 * rounded shape with that palette's window colour. The buttons only call the closures the owner
 * passes in, and title() and text() pick their wording from m_resting.
 */
#include "nest-desktop/break_reminder_card.h"

#include "companion/cocoa_button.h"
#include "companion/companion_ui.h"
#include "companion/nest_palette.h"
#include "companion/soft_button.h"
#include "companion/symbol.h"
#include "platform/appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace pebbo {

namespace {

// The one colour for text, symbols and button text in the pinned palette.
const QColor ink(0x49, 0x33, 0x22);

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgbF(1, 0.995f, 0.98f));
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::Button, QColor(0xF3, 0xEE, 0xE6));
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Mid, QColor(0xC9, 0xBE, 0xB0));
    return palette;
}

// A borderless button showing a symbol, like a plain-style button.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const QString &symbol, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(22, 22);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The symbol is drawn at 60% ink while idle and at full ink while pressed.
        const QColor colour = isDown() ? ink : withOpacity(ink, 0.6);
        // An inset of 5 on each side of the 22 by 22 button leaves a 12 by 12 area for the symbol.
        Symbol::draw(painter, m_symbol, QRectF(rect()).adjusted(5, 5, -5, -5), colour, 0.9);
    }

private:
    QString m_symbol;
};

} // namespace

BreakReminderCard::BreakReminderCard(bool resting, int minutes, std::function<void()> close,
                                     std::function<void()> settings, QWidget *parent)
    : QWidget(parent)
    , m_resting(resting)
    , m_minutes(minutes)
{
    setFixedSize(cardWidth, cardHeight);
    // The corners outside the rounded shape stay see-through, because paintEvent fills only that
    // shape.
    setAttribute(Qt::WA_TranslucentBackground);
    Appearance::pinLight(this, lightPalette());
    setNestPalette(this, NestPalette(NestDecoration()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(21, 21, 21, 21);
    column->setSpacing(13);

    // The rows stand in the middle of the card's height.
    column->addStretch(1);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *cup = new SymbolView(QStringLiteral("cup.and.saucer"), 18, this);
    cup->setColor(ink);
    header->addWidget(cup);
    header->addWidget(CompanionUi::label(title(), CompanionUi::font(15, QFont::DemiBold), ink, false, this));
    header->addStretch(1);
    m_closeButton = new SymbolButton(QStringLiteral("xmark"), this);
    m_closeButton->setAccessibleName(QStringLiteral("收起提醒"));
    m_closeButton->setToolTip(QStringLiteral("收起提醒"));
    header->addWidget(m_closeButton);
    column->addLayout(header);

    column->addWidget(CompanionUi::label(text(), CompanionUi::font(13), ink, true, this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_okButton = new CocoaButton(QStringLiteral("知道啦"), this);
    auto *settingsButton = new SoftButton(QStringLiteral("提醒设置"), this);
    settingsButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_settingsButton = settingsButton;
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_settingsButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    // The card may close from inside these clicks; the closures decide how.
    connect(m_closeButton, &QAbstractButton::clicked, this, [close] { close(); });
    // The ok button calls the same close closure as the close button, so both end the card in the
    // same way.
    connect(m_okButton, &QAbstractButton::clicked, this, [close] { close(); });
    connect(m_settingsButton, &QAbstractButton::clicked, this, [settings] { settings(); });
}

QString BreakReminderCard::title() const
{
    return m_resting ? QStringLiteral("到点摸鱼啦") : QStringLiteral("休息好啦");
}

QString BreakReminderCard::text() const
{
    // The rest length is printed as given. For example, resting with 5 minutes gives "放松 5
    // 分钟，摸摸我，喝口水。".
    return m_resting ? QStringLiteral("放松 ") + QString::number(m_minutes) + QStringLiteral(" 分钟，摸摸我，喝口水。")
                     : QStringLiteral("慢慢来，我们继续一起工作。");
}

void BreakReminderCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1-pixel border on whole pixels inside the widget. The corner
    // radius is 16.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(shape, palette().color(QPalette::Window));
    // The border is black at 15% opacity.
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15f), 1));
    painter.drawPath(shape);
}

} // namespace pebbo

/*
 * Builds a fixed-size invitation card: a header with an envelope symbol, the title and a close
 * button, a message of at most two lines, a note chosen by quiet mode, and two answer buttons.
 * Each button runs the closure it was given. origin() places stacked cards in a y-up frame, and
 * paintEvent draws the card's rounded body.
 */
#include "nest-desktop/nest_visit_invitation.h"

#include "companion/companion_ui.h"
#include "companion/symbol.h"
#include "nest-desktop/nest_card_button.h"
#include "platform/appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace pebbo {

namespace {

const QColor ink(0x30, 0x2A, 0x24);
const QColor secondary(0x7A, 0x70, 0x66);

// The card's own colours, handed to Appearance::pinLight; paintEvent fills the body with this
// palette's Window colour.
QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgbF(1.0f, 0.995f, 0.98f));
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Button, QColor(0xF3, 0xEE, 0xE6));
    return palette;
}

} // namespace

NestVisitInvitation::NestVisitInvitation(const QString &host, const QString &names, bool quiet,
                                         std::function<void()> accept, std::function<void()> decline,
                                         std::function<void()> later, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_names(names)
    , m_quiet(quiet)
{
    setFixedSize(cardWidth, cardHeight);
    // The widget's own background stays transparent; only the rounded shape from paintEvent is
    // drawn, so the corners show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    Appearance::pinLight(this, lightPalette());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(21, 21, 21, 21);
    column->setSpacing(13);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *envelope = new SymbolView(QStringLiteral("envelope"), 17, this);
    envelope->setColor(ink);
    header->addWidget(envelope);
    header->addWidget(CompanionUi::label(title, CompanionUi::font(14, QFont::DemiBold), ink, false, this));
    header->addStretch(1);
    m_later = new NestCardButton(NestCardButton::Style::symbol, QStringLiteral("xmark"), this,
                                 QStringLiteral("稍后处理"));
    header->addWidget(m_later);
    column->addLayout(header);

    // The host's and the pets' names come from friends: plain text, at most two lines.
    const QFont messageFont = CompanionUi::font(15, QFont::Medium);
    m_message = CompanionUi::label(message(), messageFont, ink, true, this);
    // Two line spacings, rounded up, cap the label, so a long host or pet name can't push the
    // buttons down.
    m_message->setMaximumHeight(int(std::ceil(QFontMetricsF(messageFont).lineSpacing() * 2)));
    column->addWidget(m_message);
    column->addWidget(CompanionUi::label(noteText(), CompanionUi::font(12), secondary, true, this));
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_accept = new NestCardButton(NestCardButton::Style::prominent, QStringLiteral("让它去玩"), this);
    m_decline = new NestCardButton(NestCardButton::Style::bordered, QStringLiteral("这次不去"), this);
    buttons->addWidget(m_accept);
    buttons->addWidget(m_decline);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Each may end the card from inside its own click; the closures decide how.
    connect(m_accept, &QAbstractButton::clicked, this, [accept] { accept(); });
    connect(m_decline, &QAbstractButton::clicked, this, [decline] { decline(); });
    connect(m_later, &QAbstractButton::clicked, this, [later] { later(); });
}

QPointF NestVisitInvitation::origin(const QRectF &visibleFrame, int slot)
{
    // y up: the visible frame's bottom() is its highest y.
    return QPointF(visibleFrame.right() - 360, visibleFrame.bottom() - 215 - 205.0 * slot);
}

QString NestVisitInvitation::message() const
{
    return m_host + QStringLiteral(" 邀请 ") + m_names + QStringLiteral(" 去玩");
}

void NestVisitInvitation::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by half a pixel so the 1-pixel, 15% black outline falls on whole pixels and isn't
    // clipped; corner radius 16.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15f), 1));
    painter.drawPath(shape);
}

} // namespace pebbo

/*
 * Draws a letter card's content. The header holds an envelope symbol, the elided sender heading
 * and a close button. Below it comes either the full text in a scroll area or a collapsed preview,
 * then an optional error line and the expand and keep buttons. All values come in through the
 * constructor, and state changes reach the screen when the owner builds a new view. Buttons only
 * call the actions passed in. collapsedText wraps the text at the card's inner width and elides
 * whatever falls past the last allowed line. paintEvent fills the rounded paper shape, since the
 * widget's background is translucent.
 */
#include "nest-desktop/nest_head_letter_view.h"

#include "companion/companion_ui.h"
#include "companion/symbol.h"
#include "core/text_rules.h"
#include "nest-desktop/nest_card_button.h"
#include "platform/appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace pebbo {

namespace {

const QColor ink = QColor::fromRgbF(0.29f, 0.23f, 0.18f);
const QColor paper = QColor::fromRgbF(0.985f, 0.969f, 0.929f);
const QColor edge = QColor::fromRgbF(0.57f, 0.50f, 0.41f);
const QColor red(0xC6, 0x28, 0x28);

// Colours used by the paper card, handed to pinLight so its text keeps the ink colour.
QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, paper);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Base, paper);
    palette.setColor(QPalette::Highlight, QColor(0xE8, 0xD3, 0xA8));
    palette.setColor(QPalette::HighlightedText, ink);
    return palette;
}

QFont textFont()
{
    return CompanionUi::font(13);
}

} // namespace

NestHeadLetterView::NestHeadLetterView(const QString &sender, const QString &text, double height, bool expanded,
                                       bool saving, const std::optional<QString> &error, Actions actions,
                                       QWidget *parent)
    : QWidget(parent)
    , m_sender(sender)
    , m_text(text)
    , m_expanded(expanded)
{
    // The height is rounded to whole pixels: 132.4 becomes 132.
    setFixedSize(cardWidth, int(std::lround(height)));
    // Translucent, so only the rounded shape from paintEvent shows.
    setAttribute(Qt::WA_TranslucentBackground);
    Appearance::pinLight(this, lightPalette());
    setFont(textFont());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(8);

    const QFont small = CompanionUi::font(12, QFont::Medium);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *envelope = new SymbolView(QStringLiteral("envelope"), 14, this);
    envelope->setColor(ink);
    header->addWidget(envelope);
    // The sender's name comes from a friend: plain text on one line.
    m_heading = CompanionUi::label(QString(), small, ink, false, this);
    // The heading is elided to the inner width less 50 points, leaving room for the symbol and
    // close button; the tooltip carries the full heading.
    m_heading->setText(QFontMetricsF(small).elidedText(heading(sender), Qt::ElideRight, cardWidth - 2 * padding - 50));
    m_heading->setToolTip(heading(sender));
    header->addWidget(m_heading, 1);
    m_close = new NestCardButton(NestCardButton::Style::symbol, QStringLiteral("xmark"), this, QStringLiteral("稍后再看"));
    header->addWidget(m_close);
    column->addLayout(header);

    // Expanded text is selectable and scrolls inside the fixed card height.
    if (expanded) {
        m_textLabel = CompanionUi::label(text, textFont(), ink, true, this);
        m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_scroll = new QScrollArea(this);
        m_scroll->setWidget(m_textLabel);
        // widgetResizable makes the label take the viewport width, so it wraps there.
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Both backgrounds stay unfilled, so the paper from paintEvent shows through.
        m_scroll->viewport()->setAutoFillBackground(false);
        m_textLabel->setAutoFillBackground(false);
        m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(m_scroll, 1);
    } else {
        // The collapsed label shows the preview from collapsedText with wrapping off, so its lines
        // stay as computed.
        m_textLabel = CompanionUi::label(collapsedText(text), textFont(), ink, false, this);
        m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(m_textLabel);
        // The flexible space pushes the buttons to the bottom of the card.
        CompanionUi::addFlexibleSpace(column);
    }

    if (error) {
        m_error = CompanionUi::label(*error, CompanionUi::font(11), red, true, this);
        column->addWidget(m_error);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The expand button appears only when characterCount of the text reaches expandableCharacters.
    if (characterCount(text) >= expandableCharacters) {
        auto *expand = new NestCardButton(NestCardButton::Style::plain,
                                          expanded ? QStringLiteral("收起正文") : QStringLiteral("展开全文"), this);
        expand->setFontSize(12, true);
        m_expand = expand;
        buttons->addWidget(m_expand);
    }
    // The stretch pushes keep to the right edge.
    buttons->addStretch(1);
    auto *keep = new NestCardButton(NestCardButton::Style::plain,
                                    saving ? QStringLiteral("正在收好…") : QStringLiteral("收好"), this);
    keep->setFontSize(12, true);
    // Disabled while saving, so a second keep cannot start from this view.
    keep->setEnabled(!saving);
    m_keep = keep;
    buttons->addWidget(m_keep);
    column->addLayout(buttons);

    // Each action may replace this view from inside its own click; the card deletes it later.
    if (m_expand)
        connect(m_expand, &QAbstractButton::clicked, this, [expand = actions.expand] { expand(); });
    // Each lambda copies its action, so the call reads no member of this view.
    connect(m_close, &QAbstractButton::clicked, this, [close = actions.close] { close(); });
    connect(m_keep, &QAbstractButton::clicked, this, [read = actions.read] { read(); });
}

QString NestHeadLetterView::heading(const QString &sender)
{
    return sender + QStringLiteral(" 捎来的话");
}

QString NestHeadLetterView::collapsedText(const QString &text)
{
    // Same font and inner width as the collapsed label, so the wrapping here matches what is
    // drawn.
    const QFont font = textFont();
    const double width = cardWidth - 2 * padding;
    // A line break the friend wrote ends a line here too.
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    qsizetype restStart = -1;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Once collapsedLines - 1 lines are collected, the next line's start marks the rest, which
        // becomes one elided last line. If collapsedLines were 3, two wrapped lines are kept and
        // all the rest goes on the third, cut with an ellipsis when too wide.
        if (lines.size() == collapsedLines - 1) {
            restStart = line.textStart();
            break;
        }
        // Each kept line drops its line separator and surrounding spaces.
        lines.append(laid.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    if (restStart >= 0) {
        // restStart indexes laid, which has the same length as text because each newline was
        // swapped for one character. simplified turns the rest's newlines and runs of spaces into
        // single spaces.
        const QString rest = text.mid(restStart).simplified();
        lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
    }
    return lines.join(QLatin1Char('\n'));
}

void NestHeadLetterView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by half a pixel so the 1-pixel border lands on whole pixels; the corners have a radius
    // of 15.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    painter.fillPath(shape, paper);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
}

} // namespace pebbo

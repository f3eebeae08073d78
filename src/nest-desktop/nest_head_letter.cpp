/*
 * Builds and drives a letter card shown above a desktop pet. open constructs the card, renders its
 * view, then places and shows the panel. The pet then calls follow on every frame, which positions
 * the card above the head inside the visible frame and hands it back through dismissLetter once an
 * automatic card's deadline passes. Button actions reach the card through weak pointers, and each
 * change of state rebuilds the whole view. Keeping runs as a coroutine holding a shared pointer,
 * so the card lives until the read answer arrives even if its panel has closed.
 */
#include "nest-desktop/nest_head_letter.h"

#include "companion/companion_ui.h"
#include "local/panel_placement.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_head_letter_view.h"
#include "platform/appearance.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"

#include <QDateTime>
#include <QTextLayout>

#include <cmath>

namespace pebbo {

void NestHeadLetter::LaterDeleter::operator()(QObject *object) const
{
    // The panel may close from inside a click on its own content.
    object->deleteLater();
}

NestHeadLetter::NestHeadLetter(NestDesktopPet *pet, const NestLetterRecord &letter, bool automatic, ReadCallback read)
    : m_panel(new FloatingPanel(nullptr, FloatingPanel::Shadow::system))
    , m_letter(letter)
    , m_pet(pet)
    , m_read(std::move(read))
{
    // Only automatic cards get a deadline, automaticSeconds from now, so 12 s after opening.
    if (automatic)
        m_expires = now() + automaticSeconds;
    Appearance::pinLight(m_panel.get());
    m_panel->setWindowTitle(NestHeadLetterView::heading(letter.senderName.value_or(QStringLiteral("朋友"))));
    // Starts at the minimum card height; render sets the real size.
    m_placement = std::make_unique<PanelPlacement>(m_panel.get(), nullptr, QSizeF(cardWidth, 112));
}

NestHeadLetter::~NestHeadLetter()
{
    closePanel();
}

std::shared_ptr<NestHeadLetter> NestHeadLetter::open(NestDesktopPet *pet, const NestLetterRecord &letter,
                                                     bool automatic, ReadCallback read)
{
    // Built with new because the constructor is private; a shared owner must exist before render,
    // whose actions use weak_from_this.
    std::shared_ptr<NestHeadLetter> card(new NestHeadLetter(pet, letter, automatic, std::move(read)));
    card->render();
    card->m_placement->apply(true);
    card->m_panel->show();
    return card;
}

Date NestHeadLetter::now() const
{
    // Uses the store's clock when the pet has a store, otherwise the current UTC time.
    if (m_pet && m_pet->store())
        return m_pet->store()->clock().now();
    return Date::fromDateTime(QDateTime::currentDateTimeUtc());
}

double NestHeadLetter::textHeight(const QString &text)
{
    QString laid = text;
    // Newlines become line separators so QTextLayout breaks lines at them.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, CompanionUi::font(textFontSize));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    // Each line is laid out at textWidth and its height added; stopping at 800 bounds the work for
    // very long texts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        height += line.height();
        if (height >= 800)
            break;
    }
    layout.endLayout();
    // Rounded up to whole points: three lines of 17.5 sum to 52.5 and return 53.
    return std::ceil(std::min(height, 800.0));
}

double NestHeadLetter::cardHeight(const QString &text, bool expanded)
{
    const double height = textHeight(text);
    // Example: a text height of 60 gives 132 collapsed (60+72) and 142 expanded; a height of 100
    // gives 148 collapsed (172 capped) and 182 expanded.
    return expanded ? std::clamp(height + 82, 112.0, 278.0) : std::clamp(height + 72, 112.0, 148.0);
}

NestHeadLetterView *NestHeadLetter::view() const
{
    return m_view;
}

QRectF NestHeadLetter::frame() const
{
    return m_placement->frame();
}

void NestHeadLetter::render()
{
    // A closed card never builds a view again.
    if (m_closed)
        return;
    const QString text = m_letter.body.value_or(QString());
    const QString sender = m_letter.senderName.value_or(QStringLiteral("朋友"));
    const double height = cardHeight(text, m_expanded);
    // Actions hold only weak pointers, so a view that outlives its card does nothing on click.
    const std::weak_ptr<NestHeadLetter> weak = weak_from_this();
    NestHeadLetterView::Actions actions{
        [weak] {
            if (const auto card = weak.lock())
                card->toggleExpanded();
        },
        [weak] {
            if (const auto card = weak.lock())
                card->close();
        },
        [weak] {
            if (const auto card = weak.lock())
                card->markRead();
        },
    };
    // The old view is hidden and deleted later, because render can run from inside one of its own
    // button clicks.
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = new NestHeadLetterView(sender, text, height, m_expanded, m_saving, m_error, std::move(actions),
                                    m_panel.get());
    m_view->move(0, 0);
    m_view->show();
    // The new size goes to the placement first, so follow positions the card with it.
    m_placement->setSize(QSizeF(cardWidth, height));
    follow();
}

void NestHeadLetter::follow()
{
    if (m_closed)
        return;
    // The pet is gone, so the card closes itself.
    if (!m_pet) {
        closePanel();
        return;
    }
    // The deadline of an automatic card has passed.
    if (m_expires && now() >= *m_expires) {
        // The pet drops its card; this object may go with it.
        const auto keepAlive = shared_from_this();
        m_pet->dismissLetter();
        return;
    }
    const QRectF visible = m_pet->visibleFrame();
    const QPointF anchor = m_pet->headAnchor();
    const QSizeF size = m_placement->size();
    // y up: visible.top() is the lowest y of the frame and bottom() the highest.
    const double x = std::min(visible.right() - size.width() - 8, std::max(visible.left() + 8, anchor.x() - size.width() / 2));
    // The card sits 10 points above the anchor. If that crosses the highest edge less 8, it moves
    // down to touch that margin, but no lower than 8 above the lowest edge: with highest edge
    // 1080, anchor 1000 and height 112, 1122 > 1072, so y = 960.
    double y = anchor.y() + 10;
    if (y + size.height() > visible.bottom() - 8)
        y = std::max(visible.top() + 8, visible.bottom() - size.height() - 8);
    const QPointF origin(x, y);
    // The placement is moved only when the origin actually changes.
    if (origin != m_placement->origin())
        m_placement->setOrigin(origin);
}

void NestHeadLetter::closePanel()
{
    if (m_closed)
        return;
    // The flag is set first, so repeated calls and later renders return early.
    m_closed = true;
    if (m_panel) {
        m_panel->hide();
        m_panel->close();
        // Reset goes through LaterDeleter, so the panel is deleted later rather than during a
        // click.
        m_panel.reset();
    }
}

void NestHeadLetter::toggleExpanded()
{
    m_expanded = !m_expanded;
    // Turning to the card cancels its automatic deadline.
    m_expires.reset();
    render();
}

void NestHeadLetter::close()
{
    // dismissLetter may drop the pet's last reference to this card; keepAlive holds it until this
    // method returns.
    const auto keepAlive = shared_from_this();
    if (m_pet)
        m_pet->dismissLetter();
    else
        closePanel();
}

void NestHeadLetter::markRead()
{
    // A keep already running ignores further clicks.
    if (m_saving)
        return;
    m_saving = true;
    // The deadline and any old error are cleared before the view rebuilds with its saving state.
    m_expires.reset();
    m_error.reset();
    render();
    // The pet may drop the card while the request runs; the task keeps it until the answer.
    QCoro::connect(keep(weak_from_this()), m_tasks.get(), [] {});
}

Task<> NestHeadLetter::keep(std::weak_ptr<NestHeadLetter> weak)
{
    const std::shared_ptr<NestHeadLetter> card = weak.lock();
    // The card was dropped before the task started, so nothing is sent.
    if (!card)
        co_return;
    bool read = false;
    // Without a callback, the letter counts as not read.
    if (card->m_read) {
        try {
            Task<bool> reading = card->m_read(card->m_letter.id);
            read = co_await std::move(reading);
        } catch (...) {
            // A thrown request counts as not read.
            read = false;
        }
    }
    if (read) {
        card->m_saving = false;
        // When the pet still shows this card, the pet dismisses it; otherwise the card only closes
        // its own panel.
        if (card->m_pet && card->m_pet->letterCard().get() == card.get())
            card->m_pet->dismissLetter();
        else
            card->closePanel();
        co_return;
    }
    card->m_saving = false;
    card->m_error = keepFailed;
    // Shows the error and enables keep again; on a card already closed, render does nothing.
    card->render();
}

} // namespace pebbo

/*
 * Shows and removes the floating break card. show() gives up when there is no store, quiet mode is
 * on or the store is not awake. It then clears any earlier card and gives up again when a pet is
 * on the desktop. Otherwise it builds a FloatingPanel that holds a BreakReminderCard, places it
 * near the right edge of the main screen's visible frame, and schedules a close on the store's
 * clock. A fresh m_panelID on every show and every dismiss lets a late closure tell whether its
 * card is still the current one.
 */
#include "nest-desktop/nest_break_reminder.h"

#include "nest-desktop/break_reminder_card.h"
#include "platform/appearance.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"

#include <QVBoxLayout>

#include <cmath>

namespace pebbo {

namespace {

// Used when the screen space names no main screen.
const QRectF fallbackFrame{0, 0, 1200, 800};

} // namespace

NestBreakReminder::NestBreakReminder(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
}

NestBreakReminder::~NestBreakReminder() = default;

BreakReminderCard *NestBreakReminder::card() const
{
    return m_card;
}

void NestBreakReminder::show(BreakReminderEvent event)
{
    PetStore *store = m_hooks.store ? m_hooks.store() : nullptr;
    if (!store || store->settings().dnd || !store->awake())
        return;
    // dismiss() runs before the desktop-pet check, so an older card closes even when no new one
    // appears.
    dismiss();
    if (m_hooks.hasDesktopPets && m_hooks.hasDesktopPets())
        return;

    m_panel.reset(new FloatingPanel(nullptr, FloatingPanel::Shadow::system));
    Appearance::pinLight(m_panel.get());
    m_panel->setWindowTitle(event == BreakReminderEvent::started ? QStringLiteral("到点摸鱼啦")
                                                                 : QStringLiteral("休息好啦"));
    // The card's closures and the timer hold a guarded pointer, so a click or timer that fires
    // after this object is gone does nothing.
    const QPointer<NestBreakReminder> self(this);
    const int minutes = int(store->breakSettings().restMinutes);
    m_card = new BreakReminderCard(
        event == BreakReminderEvent::started, minutes,
        [self] {
            if (self)
                self->dismiss();
        },
        [self] {
            if (!self)
                return;
            self->dismiss();
            if (self->m_hooks.showLocal)
                self->m_hooks.showLocal(QStringLiteral("breaks"));
        },
        m_panel.get());
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    m_panel->setFixedSize(BreakReminderCard::cardWidth, BreakReminderCard::cardHeight);

    const ScreenSpace space = m_hooks.screens ? m_hooks.screens() : ScreenSpace::current();
    const auto main = space.mainScreen();
    const QRectF visible = main ? main->visibleFrame : fallbackFrame;
    // For example, a visible frame 1440 wide that starts at 0 puts the card's left edge at 1100,
    // which leaves 20 points between the 320-wide card and the edge.
    const QRectF frame(visible.right() - 340, visible.top() + 24, BreakReminderCard::cardWidth,
                       BreakReminderCard::cardHeight);
    const QRectF qt = ScreenSpace::current().toQt(frame);
    m_panel->move(int(std::lround(qt.left())), int(std::lround(qt.top())));
    m_panel->show();

    // The timer captures this id. Any later dismiss() or show() replaces m_panelID, so an old
    // timer cannot close a newer card.
    const QUuid id = QUuid::createUuid();
    m_panelID = id;
    store->clock().schedule(closeAfterSeconds, [self, id] {
        if (self && self->m_panelID == id)
            self->dismiss();
    });
}

void NestBreakReminder::dismiss()
{
    // A new id comes first, so any pending automatic close counts as stale even when there is no
    // panel.
    m_panelID = QUuid::createUuid();
    if (m_panel) {
        // The card may be closing from inside its own button's click: the panel goes once that is over.
        m_panel->hide();
        m_panel->close();
        m_panel.reset();
    }
    // The card belongs to the panel, whose deletion is deferred; clearing the pointer here makes
    // card() report none at once.
    m_card = nullptr;
}

} // namespace pebbo

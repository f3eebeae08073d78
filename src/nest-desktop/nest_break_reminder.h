#pragma once

#include "core/break_reminder.h"
#include "platform/screen_space.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

namespace pebbo {

class BreakReminderCard;
class FloatingPanel;
class PetStore;

// The floating break card of the nest edition: when the store's break clock reports the start or the end
// of a rest and no pet is on the desktop to carry the news, a small card shows at the bottom right of the
// main screen for 20 seconds. The application owns one and reaches it through show() and dismiss(); it
// reaches the application only through the hooks.
class NestBreakReminder : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The signed-in account's store, or none.
        std::function<PetStore *()> store;
        // Whether any pet is on the desktop.
        std::function<bool()> hasDesktopPets;
        // Opens the local-records window on a page ("breaks": the break settings).
        std::function<void(const QString &page)> showLocal;
        // The screens; the application's own when empty.
        std::function<ScreenSpace()> screens;
    };

    static constexpr double closeAfterSeconds = 20;

    explicit NestBreakReminder(Hooks hooks, QObject *parent = nullptr);
    ~NestBreakReminder() override;

    // A new card for the event, unless there is no store, quiet mode is on, the computer sleeps or a
    // pet is on the desktop; an older card goes first.
    void show(BreakReminderEvent event);
    // Closes the card; a pending automatic close of it does nothing afterwards.
    void dismiss();

    FloatingPanel *panel() const { return m_panel.get(); }
    BreakReminderCard *card() const;
    // Names the current card; every dismissal and every new card changes it.
    QUuid panelID() const { return m_panelID; }

private:
    struct LaterDeleter {
        void operator()(QObject *object) const { object->deleteLater(); }
    };

    Hooks m_hooks;
    std::unique_ptr<FloatingPanel, LaterDeleter> m_panel;
    QPointer<BreakReminderCard> m_card;
    QUuid m_panelID = QUuid::createUuid();
};

} // namespace pebbo

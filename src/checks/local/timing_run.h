#pragma once

#include "core/calendar.h"
#include "core/date.h"
#include "core/local_state.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pebbo {

class PetStore;

// The parts of the reminder timing run that work on a store alone, so they can be tried on a store with
// a stepped clock.
namespace TimingRun {

// Where a new reminder's picker starts: the start of the calendar minute an hour from now.
std::optional<Date> minuteStart(Date now, const Calendar &calendar);

// What a date picker that shows year to minute, as the reminders page has it, hands back for the value.
Date pickedDate(Date value);

struct MinuteChecks {
    // The added reminder lies on the minute start.
    bool added = false;
    // Edited to 1 min 43 s past the minute start, it lies 1 min past it.
    bool edited = false;
};

// Adds "ISOLATED_MINUTE" with the picked date, then edits it. A reminder the store does not take fails
// both checks, and nothing else in the document is edited in its place.
MinuteChecks addAndEditMinuteReminder(PetStore &store, Date picked, Date minuteStart);

// Follows the store's published due list for one reminder and keeps the first moment it shows there,
// with whether a menu was open then. Stops following when destroyed.
class DeliveryWatch {
public:
    DeliveryWatch(PetStore &store, QUuid reminder, std::function<bool()> menuOpen);
    ~DeliveryWatch();
    DeliveryWatch(const DeliveryWatch &) = delete;
    DeliveryWatch &operator=(const DeliveryWatch &) = delete;

    std::optional<Date> deliveredAt() const { return m_deliveredAt; }
    bool deliveredWithMenuOpen() const { return m_withMenuOpen; }

private:
    std::unique_ptr<QObject> m_context;
    std::optional<Date> m_deliveredAt;
    bool m_withMenuOpen = false;
};

struct Delivery {
    // Seconds from the due time to the first publication; nothing when it was never published.
    std::optional<double> delay;
    // Published while the menu was open, 0 s up to under 0.5 s after the due time.
    bool onTime = false;
};

Delivery judgeDelivery(std::optional<Date> deliveredAt, bool withMenuOpen, Date due);
// "delivery delay: <whole milliseconds, cut toward zero> ms".
QString delayLine(double seconds);

// The document as an older version stored it: the state with the retired "affection" daily schedule
// planned at `scheduledAt`, read back through the decoder. Nothing when it does not read back.
std::optional<LocalState> withRetiredSchedule(const LocalState &state, Date scheduledAt);

struct RetiredScheduleChecks {
    bool quietOnTheDay = false;
    bool quietNextDay = false;
    // The reopened store read the saved document and shows no hint a day and a minute later.
    bool quietAfterReopening = false;
    // The reopened store read the saved document and keeps idle actions on.
    bool idleActionsKept = false;
};

// From a fresh document on: writes data carrying the retired schedule, steps the store at t0 (its clock's
// now) and a day later, saves it and steps a second store opened on the same folder a day and a minute
// after t0. The store must not be stepping by itself.
RetiredScheduleChecks checkRetiredSchedule(PetStore &store);

} // namespace TimingRun

} // namespace pebbo

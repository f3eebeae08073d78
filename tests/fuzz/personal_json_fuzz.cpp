// "personal.json": the local document as start-up reads it, migrates it and writes it back.
#include "fuzz_target.h"

#include "core/json_coding.h"
#include "core/local_state.h"

#include <QTimeZone>

using namespace pebbo;

namespace {

// A zone with daylight-saving changes, so minute and day arithmetic meets its gaps and folds.
const Calendar &calendar()
{
    static const Calendar zone(QTimeZone("America/New_York"));
    return zone;
}

void requireSameDocument(const LocalState &a, const LocalState &b, const char *what)
{
    fuzz::require(a.decoration == b.decoration && a.family == b.family &&
                      a.motionSettingsVersion == b.motionSettingsVersion &&
                      a.reminderMinuteVersion == b.reminderMinuteVersion && a.reminders == b.reminders &&
                      a.notes == b.notes && a.settings == b.settings,
                  what);
}

} // namespace

PEBBO_FUZZ_TARGET(personal_json)
{
    LocalState state;
    try {
        state = LocalState::decode(fuzz::bytes(data, size));
    } catch (const JsonDecodingError &) {
        return 0;
    }
    if (!state.valid())
        return 0;

    // Start-up migrates a readable document and saves it; the saved file must read back next time.
    state.migrateReminderMinutes(calendar());
    state.migrateMotionSettings();
    state.migrateFamily();
    fuzz::require(state.valid(), "a valid document is no longer valid after the start-up migrations");
    if (!state.reminders.isEmpty()) {
        // The program completes and snoozes at the wall-clock time, never at a date read from the file.
        const Date now(819000000); // mid-December 2026
        state.reminders.first().snooze(now, 10);
        state.reminders.last().complete(now, calendar());
        fuzz::require(state.valid(), "completing or snoozing a reminder made the document invalid");
    }

    const QByteArray saved = state.encode();
    LocalState reread;
    try {
        reread = LocalState::decode(saved);
    } catch (const JsonDecodingError &) {
        fuzz::fail("a saved document does not decode");
    }
    fuzz::require(reread.valid(), "a saved document is not valid when read back");
    requireSameDocument(state, reread, "a saved document reads back different");
    fuzz::require(reread.encode() == saved, "writing a document twice gives different bytes");
    fuzz::accepted();
    return 0;
}

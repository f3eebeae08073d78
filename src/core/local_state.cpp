/*
 * Validates, migrates and converts the persisted LocalState. fromJson reads each member through
 * JsonObjectReader, so one bad member refuses the whole document and reports its key path. valid()
 * then applies the count, length and uniqueness limits that decoding does not. Each migrate
 * function runs at most once; it is gated by a marker that toJson writes back, so a saved and
 * reloaded document skips it.
 */
#include "core/local_state.h"

#include "core/json_coding.h"
#include "core/text_rules.h"

#include <QSet>

namespace pebbo {

namespace {

// An empty list counts as unique; the first repeated id returns false.
template <typename Record> bool uniqueIds(const QList<Record> &records)
{
    QSet<QUuid> ids;
    for (const Record &record : records) {
        if (ids.contains(record.id))
            return false;
        ids.insert(record.id);
    }
    return true;
}

} // namespace

bool LocalState::valid() const
{
    // Decoration and family are checked only when present.
    if ((decoration && !decoration->valid()) || (family && !family->valid()) || !settings.valid())
        return false;
    if (reminders.size() > maximumReminders || notes.size() > maximumNotes || !uniqueIds(reminders) ||
        !uniqueIds(notes))
        return false;
    for (const Reminder &reminder : reminders) {
        if (reminder.title.isEmpty() || characterCount(reminder.title) > maximumTitleCharacters)
            return false;
    }
    for (const Note &note : notes) {
        // Cheap bound first: a text of at most 10000 code units cannot have more characters.
        if (note.text.size() > maximumNoteCharacters && characterCount(note.text) > maximumNoteCharacters)
            return false;
    }
    return true;
}

void LocalState::migrateReminderMinutes(const Calendar &calendar)
{
    // Any stored marker skips the migration, even 0, because only the optional's presence is
    // tested.
    if (reminderMinuteVersion)
        return;
    for (Reminder &reminder : reminders)
        reminder.due = ReminderTime::minute(reminder.due, calendar);
    // Setting the marker last means toJson records that the due times are already on minute
    // starts.
    reminderMinuteVersion = 1;
}

void LocalState::migrateMotionSettings()
{
    if (motionSettingsVersion)
        return;
    settings.bottomOnly = false;
    settings.running = true;
    motionSettingsVersion = 1;
}

void LocalState::migrateFamily()
{
    // The family itself serves as the marker, so a document that already has one is left
    // untouched.
    if (family)
        return;
    PetFamily household;
    household.display = PetDisplay::pebbo;
    household.selected = PetID::pebbo;
    // The second pet's size is copied from the current settings.
    household.dusto.size = settings.size;
    family = household;
}

LocalState LocalState::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    LocalState state;
    state.decoration = reader.optional<NestDecoration>(QStringLiteral("decoration"));
    state.family = reader.optional<PetFamily>(QStringLiteral("family"));
    state.motionSettingsVersion = reader.optional<qint64>(QStringLiteral("motionSettingsVersion"));
    state.reminderMinuteVersion = reader.optional<qint64>(QStringLiteral("reminderMinuteVersion"));
    // Reminders, notes and settings are required, so an older document missing them throws
    // "missing key" rather than getting defaults.
    state.reminders = reader.get<QList<Reminder>>(QStringLiteral("reminders"));
    state.notes = reader.get<QList<Note>>(QStringLiteral("notes"));
    state.settings = reader.get<PetSettings>(QStringLiteral("settings"));
    return state;
}

QJsonObject LocalState::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("decoration"), decoration);
    putJson(object, QStringLiteral("family"), family);
    putJson(object, QStringLiteral("motionSettingsVersion"), motionSettingsVersion);
    putJson(object, QStringLiteral("reminderMinuteVersion"), reminderMinuteVersion);
    putJson(object, QStringLiteral("reminders"), reminders);
    putJson(object, QStringLiteral("notes"), notes);
    // putJson leaves absent optionals out, so an unmigrated marker stays missing after a save and
    // reload.
    putJson(object, QStringLiteral("settings"), settings);
    return object;
}

LocalState LocalState::decode(const QByteArray &bytes)
{
    return fromJson(parseJson(bytes));
}

QByteArray LocalState::encode() const
{
    return prettyJson(toJson());
}

} // namespace pebbo

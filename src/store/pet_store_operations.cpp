// The operations pages, menus, desktop pets and links call, and the values derived for them.
#include "store/pet_store.h"

#include "core/json_coding.h"
#include "core/text_rules.h"
#include "platform/file_panels.h"
#include "store/private_file.h"
#include "store/telemetry_service.h"

#include <QDir>

#include <algorithm>

namespace pebbo {

namespace {

// Backup file panels offer only the json extension.
const QStringList jsonOnly{QStringLiteral("json")};
// How long a touch during belly extends that action.
constexpr double bellyHoldSeconds = 8;

} // namespace

void PetStore::perform(PetAction action, PetID id, bool userInitiated)
{
    // An action this pet does not offer is ignored entirely.
    if (!actions(id).contains(action))
        return;
    if (userInitiated)
        call(onStopPairPlay);
    runtime(id).perform(action, userInitiated, m_clock->now());
    const qsizetype position = allCases<PetAction>().indexOf(action);
    // Only the first 13 PetAction cases are recorded, by their index, and only when the user
    // started them.
    if (userInitiated && position < 13)
        record(MetricName::action, position);
}

void PetStore::toggleDND()
{
    // The flag is flipped first, then read back as the new state.
    updateSettings([](PetSettings &settings) { settings.dnd = !settings.dnd; });
    const bool quiet = m_state.settings.dnd;
    call(onStopPairPlay);
    const Date now = m_clock->now();
    // Both pets restart their quiet rest and take its action when entering do-not-disturb, or lie
    // down when leaving it.
    for (PetRuntime *pet : {m_pebbo, m_dusto}) {
        pet->quietRest().reset();
        pet->perform(quiet ? pet->quietRest().action(now) : PetAction::lie, false, now);
    }
    setHint(std::nullopt);
    m_hintUntil.reset();
    m_breakClock.suspend();
    call(onDismissBreakReminder);
    // Health work is rescheduled only on leaving do-not-disturb.
    if (!quiet)
        scheduleHealth(now);
    // Records 1 on entering do-not-disturb, 0 on leaving.
    record(MetricName::dnd, quiet ? 1 : 0);
}

void PetStore::select(const Outfit &outfit, PetID id)
{
    const QList<Outfit> wearable = outfits(id);
    const auto found = std::find_if(wearable.cbegin(), wearable.cend(),
                                    [&outfit](const Outfit &entry) { return entry.id == outfit.id; });
    // The outfit must exist in this pet's own list, matched by id; the stored id comes from that
    // list entry.
    if (found == wearable.cend())
        return;
    if (id == PetID::dusto) {
        PetFamily household = family();
        household.dusto.outfitID = found->id;
        setFamily(household);
    } else {
        updateSettings([&found](PetSettings &settings) { settings.outfitID = found->id; });
    }
    static const QStringList styleCodes{QStringLiteral("none"),     QStringLiteral("scarf"),
                                        QStringLiteral("overalls"), QStringLiteral("bow"),
                                        QStringLiteral("collar"),   QStringLiteral("vest")};
    // A style missing from this list records 0, the same code as none.
    record(MetricName::outfit, std::max<qsizetype>(styleCodes.indexOf(found->style), 0));
}

void PetStore::touch(PetID id)
{
    call(onStopPairPlay);
    PetRuntime &pet = runtime(id);
    // Touching a pet already in belly does not draw a new reaction: it sets tick 6, holds belly
    // eight seconds from now and records action code 20.
    if (pet.action() == PetAction::belly) {
        pet.animation().setTick(6);
        pet.setActionUntil(m_clock->now() + bellyHoldSeconds);
        record(MetricName::action, 20);
        return;
    }
    // Goes through perform as user-initiated, so the reaction must be one this pet offers and is
    // recorded like a chosen action.
    perform(pet.drawClickReaction(), id, true);
}

void PetStore::addReminder(const QString &title, Date due, RepeatRule rule)
{
    const QString trimmed = title.trimmed();
    // Blank or over-long titles, or a full list, are dropped without any signal to the caller.
    if (trimmed.isEmpty() || characterCount(trimmed) > LocalState::maximumTitleCharacters)
        return;
    if (m_state.reminders.size() >= LocalState::maximumReminders)
        return;
    // The due time is rounded to the minute through the store's calendar before storing.
    const Reminder reminder(trimmed, ReminderTime::minute(due, m_calendar), rule);
    updateState([&reminder](LocalState &state) { state.reminders.append(reminder); });
    recalculateDue();
}

void PetStore::editReminder(const Reminder &reminder)
{
    const auto &list = m_state.reminders;
    const auto found = std::find_if(list.cbegin(), list.cend(),
                                    [&reminder](const Reminder &entry) { return entry.id == reminder.id; });
    if (found == list.cend())
        return;
    // A title outside the document's limits would make the whole saved document unreadable next time.
    if (reminder.title.isEmpty() || characterCount(reminder.title) > LocalState::maximumTitleCharacters)
        return;
    const qsizetype index = found - list.cbegin();
    Reminder edited = reminder;
    edited.due = ReminderTime::minute(reminder.due, m_calendar);
    // Clearing snooze and done makes every edited reminder pending again at its new due time.
    edited.snoozedUntil.reset();
    edited.done = false;
    updateState([index, &edited](LocalState &state) { state.reminders[index] = edited; });
    recalculateDue();
}

namespace {

// Returns -1 when no reminder has this id.
qsizetype indexOf(const QList<Reminder> &reminders, const QUuid &id)
{
    const auto found = std::find_if(reminders.cbegin(), reminders.cend(),
                                    [&id](const Reminder &entry) { return entry.id == id; });
    return found == reminders.cend() ? -1 : found - reminders.cbegin();
}

qsizetype indexOf(const QList<Note> &notes, const QUuid &id)
{
    const auto found =
        std::find_if(notes.cbegin(), notes.cend(), [&id](const Note &entry) { return entry.id == id; });
    return found == notes.cend() ? -1 : found - notes.cbegin();
}

} // namespace

void PetStore::complete(const QUuid &id)
{
    const qsizetype index = indexOf(m_state.reminders, id);
    if (index < 0)
        return;
    const Date now = m_clock->now();
    updateState([&](LocalState &state) { state.reminders[index].complete(now, m_calendar); });
    recalculateDue(now);
}

void PetStore::snooze(const QUuid &id)
{
    const qsizetype index = indexOf(m_state.reminders, id);
    if (index < 0)
        return;
    const Date now = m_clock->now();
    // snoozeSeconds becomes whole minutes by truncation: 300 gives 5, 90 gives 1.
    updateState([&](LocalState &state) { state.reminders[index].snooze(now, qint64(snoozeSeconds / 60)); });
    recalculateDue(now);
}

void PetStore::deleteReminder(const QUuid &id)
{
    if (indexOf(m_state.reminders, id) >= 0)
        updateState([&id](LocalState &state) {
            state.reminders.removeIf([&id](const Reminder &entry) { return entry.id == id; });
        });
    // Due reminders are recalculated even when the id was unknown.
    recalculateDue();
}

void PetStore::addNote()
{
    if (m_state.notes.size() >= LocalState::maximumNotes)
        return;
    const Note note(QString(), m_clock->now());
    // New notes start empty and go to the front, so the list runs newest first; at the cap nothing
    // is added.
    updateState([&note](LocalState &state) { state.notes.prepend(note); });
}

void PetStore::updateNote(const QUuid &id, const QString &text)
{
    // Text is cut to the limit before comparing, so an edit that leaves the kept prefix unchanged
    // writes nothing and keeps the updated time.
    const QString kept = leadingCharacters(text, LocalState::maximumNoteCharacters);
    const qsizetype index = indexOf(m_state.notes, id);
    if (index < 0 || m_state.notes.at(index).text == kept)
        return;
    const Date now = m_clock->now();
    updateState([&](LocalState &state) {
        state.notes[index].text = kept;
        state.notes[index].updated = now;
    });
}

void PetStore::pinNote(const QUuid &id)
{
    const qsizetype index = indexOf(m_state.notes, id);
    if (index < 0)
        return;
    updateState([index](LocalState &state) { state.notes[index].pinned = !state.notes[index].pinned; });
    // The pinned-notes callback fires on every toggle.
    call(onPinnedNotesChange);
}

void PetStore::deleteNote(const QUuid &id)
{
    if (indexOf(m_state.notes, id) >= 0)
        updateState([&id](LocalState &state) {
            state.notes.removeIf([&id](const Note &entry) { return entry.id == id; });
        });
    // The callback fires even when no note was removed.
    call(onPinnedNotesChange);
}

void PetStore::exportBackup()
{
    const std::optional<QString> path = FilePanels::chooseSaveFile(backupFileName, jsonOnly);
    // A cancelled panel or empty path does nothing.
    if (!path || path->isEmpty())
        return;
    try {
        // A failed export sets a saving issue; the exception does not leave this method.
        PrivateFile::write(compactJson(m_state.toJson()), *path);
    } catch (const std::exception &) {
        setSavingIssue(exportFailedIssue);
    }
}

std::optional<LocalState> PetStore::readBackup(const QString &path) const
{
    // A failed read, a decode exception and a decoded state that is not valid all yield nullopt.
    const std::optional<QByteArray> bytes = PrivateFile::read(path, maximumFileBytes);
    if (!bytes)
        return std::nullopt;
    try {
        LocalState backup = LocalState::decode(*bytes);
        if (backup.valid())
            return backup;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

void PetStore::importBackup()
{
    const std::optional<QString> path = FilePanels::chooseOpenFile(jsonOnly);
    if (!path || path->isEmpty())
        return;
    const std::optional<LocalState> backup = readBackup(*path);
    bool copied = backup.has_value();
    // Before replacing anything, the current state is copied to before-import.json in the store
    // root when saving is allowed; if that copy fails the import is refused.
    if (backup && m_canSave) {
        try {
            PrivateFile::write(compactJson(m_state.toJson()),
                               QDir(m_root).filePath(QStringLiteral("before-import.json")));
        } catch (const std::exception &) {
            copied = false;
        }
    }
    if (!copied) {
        setSavingIssue(importFailedIssue);
        return;
    }
    call(onStopPairPlay);
    // Saving is switched on before setState and save, so the imported state is written even if
    // saving was off.
    m_canSave = true;
    setState(*backup);
    // Both migrations run on the imported data after it becomes the state.
    updateState([this](LocalState &state) { state.migrateReminderMinutes(m_calendar); });
    updateState([](LocalState &state) { state.migrateFamily(); });
    setWarning(std::nullopt);
    recalculateDue();
    call(onPinnedNotesChange);
    save();
}

// ---- Derived values ----

QList<Reminder> PetStore::due() const
{
    QList<Reminder> list;
    for (const Reminder &reminder : m_state.reminders) {
        if (m_dueIDs.contains(reminder.id))
            list << reminder;
    }
    // The stable sort keeps state order among reminders with equal effective due times.
    std::stable_sort(list.begin(), list.end(), [](const Reminder &a, const Reminder &b) {
        return a.effectiveDue() < b.effectiveDue();
    });
    return list;
}

ReminderPresentation PetStore::presentation() const
{
    return chooseReminderPresentation(!m_dueIDs.isEmpty(), m_state.settings.dnd);
}

qsizetype PetStore::pendingCount() const
{
    // Counts reminders not yet done, whether due or not.
    return std::count_if(m_state.reminders.cbegin(), m_state.reminders.cend(),
                         [](const Reminder &reminder) { return !reminder.done; });
}

Outfit PetStore::outfit() const
{
    return outfit(PetID::pebbo);
}

PetSpeechSettings PetStore::speechOptions() const
{
    return m_state.settings.speech.value_or(PetSpeechSettings());
}

NestDecoration PetStore::decoration() const
{
    return m_state.decoration.value_or(NestDecoration());
}

void PetStore::setDecoration(const NestDecoration &decoration)
{
    // The name must be non-empty and already equal to its cleaned form, and both colours must be
    // valid hex, or nothing changes.
    if (decoration.name.isEmpty() || decoration.name != NestDecoration::cleanName(decoration.name) ||
        !NestDecoration::validHex(decoration.sidebarHex) || !NestDecoration::validHex(decoration.pageHex))
        return;
    updateState([&decoration](LocalState &state) { state.decoration = decoration; });
}

} // namespace pebbo

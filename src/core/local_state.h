#pragma once

#include "core/calendar.h"
#include "core/nest_decoration.h"
#include "core/note.h"
#include "core/pet_family.h"
#include "core/pet_settings.h"
#include "core/reminder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace pebbo {

// The local edition's one persisted document ("personal.json", backups, the nest edition's per-account
// records). Decoding is strict and whole; valid() decides whether a decoded document may be used.
struct LocalState {
    static constexpr qsizetype maximumReminders = 2000;
    static constexpr qsizetype maximumNotes = 1000;
    static constexpr qsizetype maximumTitleCharacters = 500;
    static constexpr qsizetype maximumNoteCharacters = 10000;

    // Absent reads as NestDecoration().
    std::optional<NestDecoration> decoration;
    // Absent in documents older than the second pet, until migrateFamily().
    std::optional<PetFamily> family;
    std::optional<qint64> motionSettingsVersion;
    std::optional<qint64> reminderMinuteVersion;
    QList<Reminder> reminders;
    QList<Note> notes;
    PetSettings settings;

    bool valid() const;

    // One-time migrations; each does its work only while its marker is missing.
    // Puts every due time on the start of its calendar minute.
    void migrateReminderMinutes(const Calendar &calendar = Calendar());
    // Turns off bottom-only and turns on running.
    void migrateMotionSettings();
    // Adds a household showing only the first pet, the second pet at the first pet's size.
    void migrateFamily();

    static LocalState fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    // Reads JSON text; throws JsonDecodingError when it does not decode.
    static LocalState decode(const QByteArray &bytes);
    // Pretty-printed with sorted keys.
    QByteArray encode() const;
};

} // namespace pebbo

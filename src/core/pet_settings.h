#pragma once

#include "core/break_reminder.h"
#include "core/calendar.h"
#include "core/date.h"
#include "core/pet_speech.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace pebbo {

// The user's settings inside the local document; size, outfit and position belong to the first pet.
struct PetSettings {
    // Absent counts as PetSpeechSettings().
    std::optional<PetSpeechSettings> speech;
    // Absent counts as BreakReminderSettings().
    std::optional<BreakReminderSettings> breakReminder;
    // Absent counts as true.
    std::optional<bool> pairPlay;
    double size = 180;
    bool wander = false;
    bool idleBehavior = true;
    bool dnd = false;
    QString outfitID = QStringLiteral("natural");
    bool health = true;
    qint64 healthStartHour = 9;
    qint64 healthEndHour = 18;
    qint64 minHealthMinutes = 45;
    qint64 maxHealthMinutes = 75;
    bool telemetry = true;
    bool bottomOnly = false;
    // Absent counts as true.
    std::optional<bool> running;
    double wanderWidth = 600;
    std::optional<double> positionX;
    std::optional<double> positionY;

    // Whether health hints may show at the date: the hours from start up to end, wrapping past midnight
    // when the window starts later than it ends, the whole day when both are equal.
    bool inHealthWindow(Date date, const Calendar &calendar) const;

    // Every member's range as the local document requires it.
    bool valid() const;

    static PetSettings fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const PetSettings &) const = default;
};

} // namespace pebbo

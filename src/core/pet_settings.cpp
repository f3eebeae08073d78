/*
 * Decides when health hints may show, checks the ranges of the settings and reads and writes them
 * as JSON. fromJson starts from a default PetSettings and fills required members through
 * reader.get and optional ones through reader.optional. toJson writes the same keys in the same
 * order. Decoding checks no ranges, so valid() is a separate step.
 */
#include "core/pet_settings.h"

#include "core/json_coding.h"
#include "core/pet_family.h"

namespace pebbo {

bool PetSettings::inHealthWindow(Date date, const Calendar &calendar) const
{
    // With health hints off there is no window at all, and the hour is never looked up.
    if (!health)
        return false;
    // The hour is fetched before the equal-hours test, but only partial windows use it: with equal
    // hours the answer is true even when the calendar yields no hour.
    const std::optional<int> hour = calendar.hour(date);
    if (healthStartHour == healthEndHour)
        return true;
    if (!hour)
        return false;
    // Plain window, e.g. 9 to 18: hours 9 through 17 pass and 18 does not.
    if (healthStartHour < healthEndHour)
        return healthStartHour <= *hour && *hour < healthEndHour;
    // Wrapping window, e.g. 22 to 6: hour 23 passes the first test, hour 3 passes the second, and
    // hour 12 passes neither.
    return *hour >= healthStartHour || *hour < healthEndHour;
}

bool PetSettings::valid() const
{
    // Inclusive at both ends. The lambda is generic, so the same code compares doubles with double
    // bounds and qint64 hours with int bounds. A NaN size or width fails, because every comparison
    // with NaN is false.
    const auto within = [](auto value, auto low, auto high) { return value >= low && value <= high; };
    // Nested reminder and speech settings are checked only when present. An absent one passes, in
    // line with the "absent counts as default" rule of their members.
    return within(size, 110.0, 260.0) && within(wanderWidth, 250.0, 1600.0) &&
           within(healthStartHour, 0, 23) && within(healthEndHour, 0, 23) &&
           within(minHealthMinutes, 5, 180) && within(maxHealthMinutes, 5, 240) &&
           (!breakReminder || breakReminder->valid()) && (!speech || speech->valid()) &&
           validSavedPosition(positionX) && validSavedPosition(positionY);
}

PetSettings PetSettings::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    PetSettings s;
    // Optional members stay empty when their key is missing, so the header's "absent counts as"
    // defaults apply where they are used.
    s.speech = reader.optional<PetSpeechSettings>(QStringLiteral("speech"));
    s.breakReminder = reader.optional<BreakReminderSettings>(QStringLiteral("breakReminder"));
    s.pairPlay = reader.optional<bool>(QStringLiteral("pairPlay"));
    s.size = reader.get<double>(QStringLiteral("size"));
    s.wander = reader.get<bool>(QStringLiteral("wander"));
    s.idleBehavior = reader.get<bool>(QStringLiteral("idleBehavior"));
    s.dnd = reader.get<bool>(QStringLiteral("dnd"));
    s.outfitID = reader.get<QString>(QStringLiteral("outfitID"));
    s.health = reader.get<bool>(QStringLiteral("health"));
    s.healthStartHour = reader.get<qint64>(QStringLiteral("healthStartHour"));
    s.healthEndHour = reader.get<qint64>(QStringLiteral("healthEndHour"));
    s.minHealthMinutes = reader.get<qint64>(QStringLiteral("minHealthMinutes"));
    s.maxHealthMinutes = reader.get<qint64>(QStringLiteral("maxHealthMinutes"));
    s.telemetry = reader.get<bool>(QStringLiteral("telemetry"));
    s.bottomOnly = reader.get<bool>(QStringLiteral("bottomOnly"));
    s.running = reader.optional<bool>(QStringLiteral("running"));
    s.wanderWidth = reader.get<double>(QStringLiteral("wanderWidth"));
    s.positionX = reader.optional<double>(QStringLiteral("positionX"));
    s.positionY = reader.optional<double>(QStringLiteral("positionY"));
    return s;
}

QJsonObject PetSettings::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("speech"), speech);
    putJson(object, QStringLiteral("breakReminder"), breakReminder);
    putJson(object, QStringLiteral("pairPlay"), pairPlay);
    putJson(object, QStringLiteral("size"), size);
    putJson(object, QStringLiteral("wander"), wander);
    putJson(object, QStringLiteral("idleBehavior"), idleBehavior);
    putJson(object, QStringLiteral("dnd"), dnd);
    putJson(object, QStringLiteral("outfitID"), outfitID);
    putJson(object, QStringLiteral("health"), health);
    putJson(object, QStringLiteral("healthStartHour"), healthStartHour);
    putJson(object, QStringLiteral("healthEndHour"), healthEndHour);
    putJson(object, QStringLiteral("minHealthMinutes"), minHealthMinutes);
    putJson(object, QStringLiteral("maxHealthMinutes"), maxHealthMinutes);
    putJson(object, QStringLiteral("telemetry"), telemetry);
    putJson(object, QStringLiteral("bottomOnly"), bottomOnly);
    putJson(object, QStringLiteral("running"), running);
    putJson(object, QStringLiteral("wanderWidth"), wanderWidth);
    putJson(object, QStringLiteral("positionX"), positionX);
    putJson(object, QStringLiteral("positionY"), positionY);
    return object;
}

} // namespace pebbo

/*
 * Converts the account's desktop preferences to and from JSON text. Decoding reads the active
 * list, the per-pet map, the delivered letters and five optional string sets. It adds the failing
 * key to any JsonDecodingError, so the message shows where in the file the fault lies. Encoding
 * writes each set sorted and leaves out an absent optional set, but writes an empty one as an
 * empty array, so absent and empty sets are written differently.
 */
#include "core/nest_preferences.h"

#include "core/json_coding.h"

#include <algorithm>

namespace pebbo {

namespace {

QSet<QString> decodeSet(const QJsonValue &json)
{
    // Duplicates collapse, and the array's order is lost.
    const QList<QString> items = decodeJson<QList<QString>>(json);
    return QSet<QString>(items.begin(), items.end());
}

std::optional<QSet<QString>> optionalSet(const JsonObjectReader &reader, const QString &key)
{
    // An absent key gives nullopt; a present one must decode as a string list, and its errors
    // carry the key.
    if (!reader.has(key))
        return std::nullopt;
    try {
        return decodeSet(reader.object().value(key));
    } catch (const JsonDecodingError &error) {
        throw error.under(key);
    }
}

QJsonArray encodeSet(const QSet<QString> &set)
{
    QStringList items(set.begin(), set.end());
    // QSet iteration order varies, so sorting is what gives equal sets equal arrays.
    std::sort(items.begin(), items.end());
    return QJsonArray::fromStringList(items);
}

void putSet(QJsonObject &object, const QString &key, const std::optional<QSet<QString>> &set)
{
    // An absent set writes no key at all; an empty one writes [].
    if (set)
        object.insert(key, encodeSet(*set));
}

} // namespace

NestPetPreference NestPetPreference::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestPetPreference preference;
    preference.outfit = reader.get<QString>(QStringLiteral("outfit"));
    preference.x = reader.optional<double>(QStringLiteral("x"));
    preference.y = reader.optional<double>(QStringLiteral("y"));
    preference.size = reader.get<double>(QStringLiteral("size"));
    return preference;
}

QJsonObject NestPetPreference::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("outfit"), outfit);
    putJson(object, QStringLiteral("x"), x);
    putJson(object, QStringLiteral("y"), y);
    putJson(object, QStringLiteral("size"), size);
    return object;
}

NestPreferences NestPreferences::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestPreferences preferences;
    preferences.active = reader.get<QList<QString>>(QStringLiteral("active"));
    const QJsonValue pets = reader.object().value(QStringLiteral("pets"));
    // The non-object error is built here and placed under pets.
    if (!pets.isObject())
        throw JsonDecodingError(QStringLiteral("expected an object")).under(QStringLiteral("pets"));
    const QJsonObject petObject = pets.toObject();
    for (auto it = petObject.begin(); it != petObject.end(); ++it) {
        try {
            preferences.pets.insert(it.key(), NestPetPreference::fromJson(it.value()));
        } catch (const JsonDecodingError &error) {
            // The error path reads pets, then the pet's key, then any field the inner error named.
            throw error.under(it.key()).under(QStringLiteral("pets"));
        }
    }
    try {
        // Decoded whether or not the key exists, unlike the five optional sets below, which may be
        // absent.
        preferences.deliveredLetters = decodeSet(reader.object().value(QStringLiteral("deliveredLetters")));
    } catch (const JsonDecodingError &error) {
        throw error.under(QStringLiteral("deliveredLetters"));
    }
    preferences.seenArrivals = optionalSet(reader, QStringLiteral("seenArrivals"));
    preferences.guestIDs = optionalSet(reader, QStringLiteral("guestIDs"));
    preferences.travelingPets = optionalSet(reader, QStringLiteral("travelingPets"));
    preferences.returnDesktopPets = optionalSet(reader, QStringLiteral("returnDesktopPets"));
    preferences.seenReleaseHints = optionalSet(reader, QStringLiteral("seenReleaseHints"));
    return preferences;
}

QJsonObject NestPreferences::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("active"), QList<QString>(active));
    QJsonObject petObject;
    // Pets are written in QMap key order.
    for (auto it = pets.begin(); it != pets.end(); ++it)
        petObject.insert(it.key(), it.value().toJson());
    object.insert(QStringLiteral("pets"), petObject);
    object.insert(QStringLiteral("deliveredLetters"), encodeSet(deliveredLetters));
    putSet(object, QStringLiteral("seenArrivals"), seenArrivals);
    putSet(object, QStringLiteral("guestIDs"), guestIDs);
    putSet(object, QStringLiteral("travelingPets"), travelingPets);
    putSet(object, QStringLiteral("returnDesktopPets"), returnDesktopPets);
    putSet(object, QStringLiteral("seenReleaseHints"), seenReleaseHints);
    return object;
}

NestPreferences NestPreferences::decode(const QByteArray &bytes)
{
    // JSON syntax errors from parseJson pass through, as do decoding errors.
    return fromJson(parseJson(bytes));
}

QByteArray NestPreferences::encode() const
{
    return compactJson(toJson());
}

} // namespace pebbo

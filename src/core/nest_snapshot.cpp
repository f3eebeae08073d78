/*
 * Converts the nest service's account state between JSON and its record structs, with one fromJson
 * and toJson pair per record that read and write the same keys. Each decoder uses the reader's get
 * for keys the record needs and optional for keys it may lack. Nested objects and lists go through
 * those same typed calls, so NestSnapshot::fromJson descends into the owner, home, pet, visit and
 * letter decoders. decode and encode wrap the whole snapshot as JSON text, parsing before decoding
 * and building the object before compacting it.
 */
#include "core/nest_snapshot.h"

#include "core/json_coding.h"
#include "core/text_rules.h"

namespace pebbo {

NestOwner NestOwner::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestOwner owner;
    owner.id = reader.get<QString>(QStringLiteral("id"));
    owner.nickname = reader.get<QString>(QStringLiteral("nickname"));
    // Read with optional, so a reply without a role still decodes and leaves the field empty.
    owner.role = reader.optional<QString>(QStringLiteral("role"));
    return owner;
}

QJsonObject NestOwner::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("nickname"), nickname);
    putJson(object, QStringLiteral("role"), role);
    return object;
}

NestHome NestHome::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestHome home;
    home.name = reader.get<QString>(QStringLiteral("name"));
    home.style = reader.get<QString>(QStringLiteral("style"));
    home.sidebar = reader.get<QString>(QStringLiteral("sidebar"));
    home.page = reader.get<QString>(QStringLiteral("page"));
    return home;
}

QJsonObject NestHome::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("name"), name);
    putJson(object, QStringLiteral("style"), style);
    putJson(object, QStringLiteral("sidebar"), sidebar);
    putJson(object, QStringLiteral("page"), page);
    return object;
}

NestPetRecord NestPetRecord::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestPetRecord pet;
    pet.id = reader.get<QString>(QStringLiteral("id"));
    pet.name = reader.get<QString>(QStringLiteral("name"));
    pet.species = reader.get<QString>(QStringLiteral("species"));
    // Read as a 64-bit integer and written back as the same field at toJson, so the revision keeps
    // its integer type both ways.
    pet.revision = reader.get<qint64>(QStringLiteral("revision"));
    pet.state = reader.optional<QString>(QStringLiteral("state"));
    pet.outfit = reader.optional<QString>(QStringLiteral("outfit"));
    return pet;
}

QJsonObject NestPetRecord::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("name"), name);
    putJson(object, QStringLiteral("species"), species);
    putJson(object, QStringLiteral("revision"), revision);
    putJson(object, QStringLiteral("state"), state);
    putJson(object, QStringLiteral("outfit"), outfit);
    return object;
}

NestVisitRecord NestVisitRecord::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestVisitRecord visit;
    visit.id = reader.get<QString>(QStringLiteral("id"));
    visit.host = reader.get<QString>(QStringLiteral("host"));
    visit.owner = reader.get<QString>(QStringLiteral("owner"));
    visit.state = reader.get<QString>(QStringLiteral("state"));
    // Unix seconds as a double; NestVisitRules::isUnexpired compares it against the caller's now.
    visit.expires = reader.get<double>(QStringLiteral("expires"));
    // The visit's own pet list uses the same record type as the account's pets; a pet's optional
    // state marks whether it takes part in the visit.
    visit.pets = reader.get<QList<NestPetRecord>>(QStringLiteral("pets"));
    visit.ownerName = reader.optional<QString>(QStringLiteral("ownerName"));
    visit.hostName = reader.optional<QString>(QStringLiteral("hostName"));
    // Read as QList<QString>, which is the type QStringList names, so it lands in the optional
    // field unchanged.
    visit.speech = reader.optional<QList<QString>>(QStringLiteral("speech"));
    return visit;
}

QJsonObject NestVisitRecord::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("host"), host);
    putJson(object, QStringLiteral("owner"), owner);
    putJson(object, QStringLiteral("state"), state);
    putJson(object, QStringLiteral("expires"), expires);
    putJson(object, QStringLiteral("pets"), pets);
    putJson(object, QStringLiteral("ownerName"), ownerName);
    putJson(object, QStringLiteral("hostName"), hostName);
    // Unlike the other optional fields, speech is written only when present, so a visit without
    // phrases carries no "speech" key at all.
    if (speech)
        putJson(object, QStringLiteral("speech"), QList<QString>(*speech));
    return object;
}

NestLetterRecord NestLetterRecord::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestLetterRecord letter;
    letter.id = reader.get<QString>(QStringLiteral("id"));
    letter.pet = reader.get<QString>(QStringLiteral("pet"));
    letter.created = reader.get<double>(QStringLiteral("created"));
    // The JSON key is "read_at" while the field is readAt; toJson writes the same key back, so the
    // two must change together.
    letter.readAt = reader.optional<double>(QStringLiteral("read_at"));
    letter.body = reader.optional<QString>(QStringLiteral("body"));
    letter.senderName = reader.optional<QString>(QStringLiteral("senderName"));
    return letter;
}

QJsonObject NestLetterRecord::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("pet"), pet);
    putJson(object, QStringLiteral("created"), created);
    putJson(object, QStringLiteral("read_at"), readAt);
    putJson(object, QStringLiteral("body"), body);
    putJson(object, QStringLiteral("senderName"), senderName);
    return object;
}

bool NestSnapshot::isAccountID(const QString &id)
{
    // For example, a 32-digit id with an upper-case hex digit fails, and so does a 31-digit one.
    return isLowerHex(id, 32);
}

NestSnapshot NestSnapshot::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestSnapshot snapshot;
    // account and home are single nested objects; pets, visits and letters are lists that every
    // reply must carry.
    snapshot.account = reader.get<NestOwner>(QStringLiteral("account"));
    snapshot.home = reader.get<NestHome>(QStringLiteral("home"));
    snapshot.pets = reader.get<QList<NestPetRecord>>(QStringLiteral("pets"));
    snapshot.visits = reader.get<QList<NestVisitRecord>>(QStringLiteral("visits"));
    snapshot.letters = reader.get<QList<NestLetterRecord>>(QStringLiteral("letters"));
    // testPets and speechTravel are optional, so a reply without them still decodes.
    snapshot.testPets = reader.optional<QList<NestPetRecord>>(QStringLiteral("testPets"));
    snapshot.speechTravel = reader.optional<bool>(QStringLiteral("speechTravel"));
    return snapshot;
}

QJsonObject NestSnapshot::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("account"), account);
    putJson(object, QStringLiteral("home"), home);
    putJson(object, QStringLiteral("pets"), pets);
    putJson(object, QStringLiteral("visits"), visits);
    putJson(object, QStringLiteral("letters"), letters);
    putJson(object, QStringLiteral("testPets"), testPets);
    putJson(object, QStringLiteral("speechTravel"), speechTravel);
    return object;
}

NestSnapshot NestSnapshot::decode(const QByteArray &bytes)
{
    // Parsing and decoding are both done inside this one call, so malformed text and a wrong shape
    // surface from the same place.
    return fromJson(parseJson(bytes));
}

QByteArray NestSnapshot::encode() const
{
    // The same object toJson builds, written as compact text.
    return compactJson(toJson());
}

} // namespace pebbo

/*
 * Turns the visit run's fixture and the service's replies into plain values and yes-or-no answers,
 * with no window involved. The field readers (text, accountID, twoTexts and Fixture::from) call
 * NestCheckError::invalid() as soon as a field has the wrong shape, so a malformed reply stops the
 * run instead of yielding a half-read value. The set helpers compare garment file names and pet
 * ids without regard to order or repeats. Fixture::from must have run before first(), second() or
 * outfit() are used, because those read its pet list.
 */
#include "checks/nest-integration/visit_rules.h"

#include "checks/nest/nest_check_error.h"

#include <QJsonArray>

#include <algorithm>

namespace pebbo {

namespace VisitRules {

namespace {

// Both tests matter. A list of three, or one holding a number, ends in invalid, so first() and
// second() can later index 0 and 1 of the owner's pets.
QStringList twoTexts(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray() || value.toArray().size() != 2)
        NestCheckError::invalid();
    QStringList texts;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isString())
            NestCheckError::invalid();
        texts.append(entry.toString());
    }
    return texts;
}

} // namespace

// The fields are read in order: both tokens, then the owner's and the host's pets. The first
// malformed field stops the parse.
Fixture Fixture::from(const QJsonObject &object)
{
    Fixture fixture;
    fixture.ownerToken = text(object, QStringLiteral("ownerToken"));
    fixture.hostToken = text(object, QStringLiteral("hostToken"));
    fixture.pets = twoTexts(object, QStringLiteral("pets"));
    fixture.hostPets = twoTexts(object, QStringLiteral("hostPets"));
    return fixture;
}

// The owner's first pet maps to "strawberry" and its second to "stripe". Any other id, such as one
// of the host's pets, gets an empty string.
QString Fixture::outfit(const QString &petID) const
{
    if (petID == first())
        return QStringLiteral("strawberry");
    if (petID == second())
        return QStringLiteral("stripe");
    return {};
}

QString text(const QJsonObject &reply, const QString &key)
{
    const QJsonValue value = reply.value(key);
    if (!value.isString())
        NestCheckError::invalid();
    return value.toString();
}

QString accountID(const QJsonObject &stateReply)
{
    const QJsonValue account = stateReply.value(QStringLiteral("account"));
    if (!account.isObject())
        NestCheckError::invalid();
    return text(account.toObject(), QStringLiteral("id"));
}

// Only an explicit null counts as unread. A letter without the "read_at" key, or with a timestamp
// there, is skipped. toObject() turns a non-object entry into an empty object, so such entries are
// skipped too. A null-read letter without a string "id" ends in invalid.
QStringList lettersToMark(const QJsonObject &stateReply)
{
    QStringList ids;
    for (const QJsonValue &entry : stateReply.value(QStringLiteral("letters")).toArray()) {
        const QJsonObject letter = entry.toObject();
        if (letter.contains(QStringLiteral("read_at")) && letter.value(QStringLiteral("read_at")).isNull())
            ids.append(text(letter, QStringLiteral("id")));
    }
    return ids;
}

// For an atlas A with only a walk strip W, the result is {A.png, W.png}; a missing run strip adds
// nothing. Strips that share a hash collapse into one name.
QSet<QString> expectedGarments(const NestClothes &outfit)
{
    QSet<QString> names{outfit.atlas.sha256 + QStringLiteral(".png")};
    for (const std::optional<NestAsset> &strip : {outfit.leftWalk, outfit.leftRun}) {
        if (strip)
            names.insert(strip->sha256 + QStringLiteral(".png"));
    }
    return names;
}

// "cache/x/abc.png" gives "abc.png". "abc.PNG" and "a.png.tmp" are skipped, because the comparison
// is exact and only the text after the last dot counts.
QSet<QString> foundGarments(const QStringList &entries)
{
    QSet<QString> names;
    for (const QString &entry : entries) {
        const QString name = entry.section(QLatin1Char('/'), -1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A leading dot starts a hidden name, not an extension.
        if (dot > 0 && name.mid(dot + 1) == QLatin1String("png"))
            names.insert(name);
    }
    return names;
}

// Each `among` is true when any coordinated id appears in the given list. For example, {g1, h1}
// passes. {g1, g2} fails the host test, and three coordinated ids fail on size.
bool playsGuestWithHost(const QStringList &coordinated, const QStringList &guests,
                        const QStringList &hostPets)
{
    const auto among = [&coordinated](const QStringList &ids) {
        return std::any_of(coordinated.cbegin(), coordinated.cend(),
                           [&ids](const QString &id) { return ids.contains(id); });
    };
    return coordinated.size() == 2 && among(guests) && among(hostPets);
}

// A letter matches only on the same pet and the exact body, and only when whether readAt is set
// equals `read`.
bool holdsLetter(const NestSnapshot &state, const QString &petID, const QString &body, bool read)
{
    return std::any_of(state.letters.cbegin(), state.letters.cend(), [&](const NestLetterRecord &letter) {
        return letter.pet == petID && letter.readAt.has_value() == read && letter.body == body;
    });
}

bool ownsExactly(const NestSnapshot &state, const QStringList &pets)
{
    QStringList owned;
    for (const NestPetRecord &record : state.pets)
        owned.append(record.id);
    return sameIDs(owned, pets);
}

// ["a","a","b"] equals ["b","a"], because both become {a, b}.
bool sameIDs(const QStringList &a, const QStringList &b)
{
    return QSet<QString>(a.cbegin(), a.cend()) == QSet<QString>(b.cbegin(), b.cend());
}

} // namespace VisitRules

} // namespace pebbo

#pragma once

#include "core/nest_manifest.h"
#include "core/nest_snapshot.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pebbo {

// What the visit run decides from the service's replies and the application's state, without a window.
// A reply field the run needs that is missing or of another type is the service error `invalid`, which
// stops the run early like a failed call.
namespace VisitRules {

inline const QString ownerPhrase = QStringLiteral("主人专属测试语录");
inline const QString hostPhrase = QStringLiteral("接待者私有测试语录");
inline const QString firstReturnMessage = QStringLiteral("合成测试带话");
inline const QString secondReturnMessage = QStringLiteral("只放在小窝里的来信");

// The fixture's two accounts, the owner's two pets and the host's two; `invalid` for any other shape.
struct Fixture {
    QString ownerToken;
    QString hostToken;
    QStringList pets;
    QStringList hostPets;

    static Fixture from(const QJsonObject &object);
    const QString &first() const { return pets.at(0); }
    const QString &second() const { return pets.at(1); }
    // The outfit the owner dresses each of its pets in before the visit.
    QString outfit(const QString &petID) const;
};

// The text under the key.
QString text(const QJsonObject &reply, const QString &key);
// The "id" of the reply's "account" object.
QString accountID(const QJsonObject &stateReply);
// The ids of the letters to mark read, in the reply's order: those whose "read_at" is present and null.
// A missing "letters", or one that is no array, holds none.
QStringList lettersToMark(const QJsonObject &stateReply);

// "<sha256>.png" of the outfit's atlas and of its left walk and run strips where it has them; never the
// thumbnail.
QSet<QString> expectedGarments(const NestClothes &outfit);
// The last path component of every entry whose extension is exactly "png".
QSet<QString> foundGarments(const QStringList &entries);

// Play together with four on the desktop took exactly two pets, at least one of them a guest and at
// least one of them the host's own.
bool playsGuestWithHost(const QStringList &coordinated, const QStringList &guests,
                        const QStringList &hostPets);

// The account state holds a letter of the pet with exactly this body, read or unread as asked.
bool holdsLetter(const NestSnapshot &state, const QString &petID, const QString &body, bool read);
// The account state's own pets are exactly these.
bool ownsExactly(const NestSnapshot &state, const QStringList &pets);
// The same ids, order and repeats aside.
bool sameIDs(const QStringList &a, const QStringList &b);

} // namespace VisitRules

} // namespace pebbo

#pragma once

#include "core/nest_manifest.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// What the nest edition's status and pet menus offer, as pure functions: the poses and their titles,
// the wardrobe's order, the size choices and the represented values the menu actions read.
namespace NestMenuRules {

struct SizeChoice {
    QString title;
    double size = 200;
};

// The pose keys a pet menu offers, in menu order; a pack shows those it animates.
const QStringList &poseKeys();
// The title of a pose: cats' own titles first, then the action's, then the cat title, else the key.
QString poseTitle(const QString &key, const QString &species);
const QList<SizeChoice> &sizeChoices();
// A check mark goes to the choice within 0.1 points of the preferred size.
bool marksSize(double preferred, double choice);
// "natural" first, then the others by their display name.
QStringList wardrobeOrder(const QMap<QString, NestClothes> &outfits);
// "id|value": the two pieces when the text splits into exactly two non-empty ones at "|".
std::optional<QPair<QString, QString>> pair(const std::optional<QString> &value);
// A size as the menu writes it ("150.0") and reads it back: the whole text a decimal number.
QString sizeText(double size);
std::optional<double> readSize(const QString &text);

} // namespace NestMenuRules

} // namespace pebbo

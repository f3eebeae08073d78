/*
 * Pure helpers behind the pet and status menus: fixed pose and size lists, pose titles that prefer
 * the cat wording for cats, a wardrobe order, and parsing of the "id|value" and size texts that
 * menu actions carry. The only state is function-local constants built on first use.
 */
#include "nest-app/nest_menu_rules.h"

#include "core/check_number.h"
#include "core/pet_action.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pebbo::NestMenuRules {

namespace {

// Titles for the cat-specific poses, keyed by pose key; poseTitle looks here both before and after
// the action titles.
const QHash<QString, QString> &catTitles()
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("meow"), QStringLiteral("无声喵喵")},   {QStringLiteral("nibble"), QStringLiteral("咬咬拖鞋")},
        {QStringLiteral("treat"), QStringLiteral("吃点零食")},  {QStringLiteral("drink"), QStringLiteral("偷喝一口水")},
        {QStringLiteral("lick"), QStringLiteral("舔舔爪爪")},
    };
    return titles;
}

} // namespace

const QStringList &poseKeys()
{
    static const QStringList keys{
        QStringLiteral("sit"),    QStringLiteral("lie"),     QStringLiteral("sleep"), QStringLiteral("walk"),
        QStringLiteral("run"),    QStringLiteral("belly"),   QStringLiteral("stretch"), QStringLiteral("lick"),
        QStringLiteral("scratch"), QStringLiteral("shake"),  QStringLiteral("toy"),   QStringLiteral("paw"),
        QStringLiteral("wave"),   QStringLiteral("bark"),    QStringLiteral("meow"),  QStringLiteral("nibble"),
        QStringLiteral("treat"),  QStringLiteral("drink"),   QStringLiteral("glass"),
    };
    return keys;
}

// With key "meow" and species "cat" the cat table answers at once; for any other species the
// action's title comes first, and the cat title is used only when the key is not a PetAction.
QString poseTitle(const QString &key, const QString &species)
{
    const auto cat = catTitles().constFind(key);
    if (species == QLatin1String("cat") && cat != catTitles().constEnd())
        return *cat;
    if (const std::optional<PetAction> action = fromRaw<PetAction>(key))
        return title(*action);
    if (cat != catTitles().constEnd())
        return *cat;
    return key;
}

const QList<SizeChoice> &sizeChoices()
{
    static const QList<SizeChoice> choices{
        {QStringLiteral("小 · 75%"), 150},
        {QStringLiteral("标准 · 100%"), 200},
        {QStringLiteral("大 · 130%"), 260},
    };
    return choices;
}

bool marksSize(double preferred, double choice)
{
    // The tolerance is absolute: a preferred 200.05 marks the 200 choice, while 199.8 marks none.
    return std::abs(preferred - choice) < 0.1;
}

QStringList wardrobeOrder(const QMap<QString, NestClothes> &outfits)
{
    QStringList others;
    for (auto it = outfits.begin(); it != outfits.end(); ++it) {
        if (it.key() != QLatin1String("natural"))
            others.append(it.key());
    }
    // Stable, so outfits with equal display names keep the map's key order.
    std::stable_sort(others.begin(), others.end(), [&outfits](const QString &a, const QString &b) {
        return outfits.value(a).name < outfits.value(b).name;
    });
    if (outfits.contains(QStringLiteral("natural")))
        others.prepend(QStringLiteral("natural"));
    return others;
}

std::optional<QPair<QString, QString>> pair(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    // Empty pieces are dropped before counting, so "a||b" still gives ("a", "b"), while "a|b|c"
    // and "|a" give nothing.
    const QStringList pieces = value->split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    return QPair<QString, QString>(pieces.at(0), pieces.at(1));
}

QString sizeText(double size)
{
    return checkNumber(size);
}

std::optional<double> readSize(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral(R"(\A[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\z)"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace pebbo::NestMenuRules

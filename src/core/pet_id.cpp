/*
 * Maps the two pet enums to their stored strings, menu texts, allowed actions and lists of
 * displayed pets. Each list is a function-local static built on the first call, so callers get a
 * reference to the same list every time rather than a new one.
 */
#include "core/pet_id.h"

namespace pebbo {

template <> const QList<PetID> &allCases<PetID>()
{
    static const QList<PetID> cases{PetID::pebbo, PetID::dusto};
    return cases;
}

QString rawValue(PetID pet)
{
    return pet == PetID::pebbo ? QStringLiteral("pebbo") : QStringLiteral("dusto");
}

QString name(PetID pet)
{
    return pet == PetID::pebbo ? QStringLiteral("Pebbo") : QStringLiteral("Dusto");
}

const QList<PetAction> &actions(PetID pet)
{
    // Built once from every PetAction case with "toy" and "paw" removed, so the remaining cases
    // keep their declared order.
    static const QList<PetAction> pebboActions = [] {
        QList<PetAction> list = allCases<PetAction>();
        list.removeAll(PetAction::toy);
        list.removeAll(PetAction::paw);
        return list;
    }();
    // Every value other than pebbo gets the full action list.
    return pet == PetID::pebbo ? pebboActions : allCases<PetAction>();
}

template <> const QList<PetDisplay> &allCases<PetDisplay>()
{
    static const QList<PetDisplay> cases{PetDisplay::pebbo, PetDisplay::dusto, PetDisplay::both};
    return cases;
}

QString rawValue(PetDisplay display)
{
    switch (display) {
    case PetDisplay::pebbo:
        return QStringLiteral("pebbo");
    case PetDisplay::dusto:
        return QStringLiteral("dusto");
    case PetDisplay::both:
        return QStringLiteral("both");
    }
    return {};
}

QString title(PetDisplay display)
{
    switch (display) {
    case PetDisplay::pebbo:
        return QStringLiteral("只显示 Pebbo");
    case PetDisplay::dusto:
        return QStringLiteral("只显示 Dusto");
    case PetDisplay::both:
        return QStringLiteral("两只一起");
    }
    return {};
}

const QList<PetID> &dogs(PetDisplay display)
{
    static const QList<PetID> onlyPebbo{PetID::pebbo};
    static const QList<PetID> onlyDusto{PetID::dusto};
    static const QList<PetID> bothDogs{PetID::pebbo, PetID::dusto};
    switch (display) {
    case PetDisplay::pebbo:
        return onlyPebbo;
    case PetDisplay::dusto:
        return onlyDusto;
    case PetDisplay::both:
        // "both" breaks out so that the two-pet list is also what any value outside the three
        // cases gets.
        break;
    }
    return bothDogs;
}

} // namespace pebbo

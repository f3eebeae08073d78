/*
 * Checks the pet family model: the list of pets and the actions each can play, the display choices
 * and which pets each one shows, and the PetFamily record that holds a display, a selected pet and
 * the second pet's settings. The tests pin how choose() moves the selection so that it names a
 * shown pet, and that speaker() follows the display rather than the selection. They also cover
 * which field values valid() accepts, and that JSON encoding writes sorted keys, leaves empty
 * positions out and decodes strictly.
 */
#include "core/json_coding.h"
#include "core/pet_family.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pebbo {
namespace {

TEST(PetFamily, PetsAndDisplays)
{
    // The case order is pinned: pebbo first, then dusto. dogs(both) at the end of this test
    // returns the same order.
    EXPECT_EQ(allCases<PetID>(), (QList<PetID>{PetID::pebbo, PetID::dusto}));
    EXPECT_EQ(name(PetID::pebbo), QStringLiteral("Pebbo"));
    EXPECT_EQ(name(PetID::dusto), QStringLiteral("Dusto"));
    EXPECT_EQ(fromRaw<PetID>(QStringLiteral("dusto")), PetID::dusto);
    // fromRaw matches the raw value exactly, so the capitalised display name is rejected rather
    // than folded to lower case.
    EXPECT_FALSE(fromRaw<PetID>(QStringLiteral("Pebbo")).has_value());

    const QList<PetAction> &pebbo = actions(PetID::pebbo);
    // The first pet gets 13 actions, without toy or paw and with run last, while the second pet
    // gets every action in declaration order.
    EXPECT_EQ(pebbo.size(), 13);
    EXPECT_FALSE(pebbo.contains(PetAction::toy));
    EXPECT_FALSE(pebbo.contains(PetAction::paw));
    EXPECT_EQ(pebbo.last(), PetAction::run);
    EXPECT_EQ(actions(PetID::dusto), allCases<PetAction>());

    EXPECT_EQ(allCases<PetDisplay>(),
              (QList<PetDisplay>{PetDisplay::pebbo, PetDisplay::dusto, PetDisplay::both}));
    EXPECT_EQ(rawValue(PetDisplay::both), QStringLiteral("both"));
    EXPECT_EQ(title(PetDisplay::pebbo), QStringLiteral("只显示 Pebbo"));
    EXPECT_EQ(title(PetDisplay::both), QStringLiteral("两只一起"));
    EXPECT_EQ(dogs(PetDisplay::both), (QList<PetID>{PetID::pebbo, PetID::dusto}));
    EXPECT_EQ(dogs(PetDisplay::dusto), QList<PetID>{PetID::dusto});
}

TEST(PetFamily, DefaultIsValidAndWritesSortedKeysWithoutPositions)
{
    const PetFamily family;
    EXPECT_TRUE(family.valid());
    // The default family shows and selects the first pet. The output shows keys sorted at both
    // levels, and no positionX or positionY key while those optionals are empty.
    EXPECT_EQ(
        compactJson(family.toJson()),
        QByteArray(R"({"display":"pebbo","dusto":{"outfitID":"natural","size":180},"selected":"pebbo"})"));
}

TEST(PetFamily, ChoosingMovesTheSelectionOnlyWhenNeeded)
{
    struct Case {
        PetID selected;
        PetDisplay display;
        PetID expected;
    };
    // Each case starts from display both, sets a selection, then chooses a display. The selection
    // changes only when the chosen display hides the selected pet: dusto selected with pebbo
    // chosen moves to pebbo, while both keeps either selection.
    const Case cases[] = {
        {PetID::pebbo, PetDisplay::dusto, PetID::dusto}, {PetID::pebbo, PetDisplay::both, PetID::pebbo},
        {PetID::dusto, PetDisplay::both, PetID::dusto},  {PetID::dusto, PetDisplay::pebbo, PetID::pebbo},
        {PetID::dusto, PetDisplay::dusto, PetID::dusto},
    };
    for (const Case &c : cases) {
        PetFamily family;
        family.display = PetDisplay::both;
        family.selected = c.selected;
        family.choose(c.display);
        EXPECT_EQ(family.display, c.display);
        EXPECT_EQ(family.selected, c.expected);
        EXPECT_TRUE(family.valid());
    }
}

TEST(PetFamily, SpeakerIsTheFirstDisplayedPet)
{
    PetFamily family;
    family.display = PetDisplay::both;
    family.selected = PetID::dusto;
    // With both pets shown the speaker is pebbo even though dusto is selected, so the speaker
    // comes from the display and not from the selection.
    EXPECT_EQ(family.speaker(), PetID::pebbo);
    family.choose(PetDisplay::dusto);
    EXPECT_EQ(family.speaker(), PetID::dusto);
}

TEST(PetFamily, Validity)
{
    PetFamily family;
    family.selected = PetID::dusto;
    // The default display shows only pebbo, so selecting dusto alone makes the family invalid
    // until the display becomes both.
    EXPECT_FALSE(family.valid());
    family.display = PetDisplay::both;
    EXPECT_TRUE(family.valid());

    for (const Outfit &outfit : DustoSettings::outfits()) {
        family.dusto.outfitID = outfit.id;
        EXPECT_TRUE(family.valid()) << outfit.id.toStdString();
    }
    // Outfit ids are compared exactly. forest, a built-in outfit id in the wardrobe tests, is not
    // among the second pet's outfits, and a case variant and an empty id also fail.
    for (const char *bad : {"forest", "Natural", ""}) {
        family.dusto.outfitID = QString::fromLatin1(bad);
        EXPECT_FALSE(family.valid()) << bad;
    }
    family.dusto.outfitID = QStringLiteral("natural");

    // Size bounds are inclusive at 110 and 260, and values just outside fail. NaN must also fail,
    // which a check that rejects only values below 110 or above 260 would let through.
    const std::pair<double, bool> sizes[] = {
        {110, true}, {260, true}, {109.9, false}, {260.1, false}, {std::nan(""), false}};
    for (const auto &[size, valid] : sizes) {
        DustoSettings dusto;
        dusto.size = size;
        EXPECT_EQ(dusto.valid(), valid) << size;
    }
    // Positions must be finite with magnitude below 100000. Each value is tried on X and then on Y
    // with X cleared, so either axis alone decides validity.
    const std::pair<double, bool> positions[] = {{99999.5, true},  {-99999.5, true},  {100000, false},
                                                 {-100000, false}, {INFINITY, false}, {std::nan(""), false}};
    for (const auto &[position, valid] : positions) {
        DustoSettings dusto;
        dusto.positionX = position;
        EXPECT_EQ(dusto.valid(), valid) << position;
        dusto.positionX.reset();
        dusto.positionY = position;
        EXPECT_EQ(dusto.valid(), valid) << position;
    }
}

TEST(PetFamily, SecondPetOutfits)
{
    const QList<Outfit> &outfits = DustoSettings::outfits();
    // The second pet has four built-in outfits, and none of them carries a sprite sheet.
    ASSERT_EQ(outfits.size(), 4);
    EXPECT_EQ(outfits[0].name, QStringLiteral("原来的 Dusto"));
    EXPECT_EQ(outfits[1].id, QStringLiteral("bluebow"));
    EXPECT_EQ(outfits[3].accent, QStringLiteral("#BE2036"));
    for (const Outfit &outfit : outfits) {
        EXPECT_TRUE(outfit.valid()) << outfit.id.toStdString();
        EXPECT_FALSE(outfit.sheet.has_value());
    }
}

TEST(PetFamily, JsonRoundTripAndStrictDecoding)
{
    PetFamily family;
    family.display = PetDisplay::both;
    family.selected = PetID::dusto;
    family.dusto.size = 222.5;
    family.dusto.outfitID = QStringLiteral("stripe");
    family.dusto.positionX = -12.25;
    family.dusto.positionY = 640;
    // A round trip through compact text must give back an equal family, including a negative
    // fractional position and a whole one.
    EXPECT_EQ(decodeJson<PetFamily>(parseJson(compactJson(family.toJson()))), family);

    // Each text breaks one rule: a display or selection in the wrong case, a missing size, a
    // missing dusto object, or a position written as a string. Each must throw rather than fall
    // back to a default.
    const char *bad[] = {
        R"({"display":"Both","selected":"pebbo","dusto":{"size":180,"outfitID":"natural"}})",
        R"({"display":"both","selected":"Pebbo","dusto":{"size":180,"outfitID":"natural"}})",
        R"({"display":"both","selected":"pebbo","dusto":{"outfitID":"natural"}})",
        R"({"display":"both","selected":"pebbo"})",
        R"({"display":"both","selected":"pebbo","dusto":{"size":180,"outfitID":"natural","positionX":"1"}})",
    };
    for (const char *text : bad)
        EXPECT_THROW(decodeJson<PetFamily>(parseJson(text)), JsonDecodingError) << text;
    // A null position decodes as absent, unlike a string position, which throws.
    const PetFamily withNullPosition = decodeJson<PetFamily>(parseJson(
        R"({"display":"both","selected":"pebbo","dusto":{"size":180,"outfitID":"natural","positionX":null}})"));
    EXPECT_FALSE(withNullPosition.dusto.positionX.has_value());
}

} // namespace
} // namespace pebbo

#pragma once

#include "core/date.h"

#include <QString>

#include <optional>

namespace pebbo {

// What a desktop pet needs of the letter card open above its head: the card follows the pet on every
// frame, an automatic card's expiry wakes the pet's clock, and closing the pet closes the card. The
// card itself (its panel, text and read action) implements this.
class NestPetLetterCard {
public:
    virtual ~NestPetLetterCard() = default;

    // The id of the letter shown.
    virtual QString letterID() const = 0;
    // When an automatically opened card closes by itself; none for a card the user opened.
    virtual std::optional<Date> expires() const = 0;
    // Places the card above the pet's head anchor; closes it (through the pet) once it has expired.
    virtual void follow() = 0;
    // Closes the card's own panel.
    virtual void closePanel() = 0;
};

} // namespace pebbo

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

namespace pebbo {

struct PetSpeechSettings;

// The owner's travel-phrase setting as the nest service keeps it: whether the owner's own phrases go
// along when a pet visits a friend, and which.
struct NestTravelSpeech {
    bool enabled = false;
    QStringList phrases;

    // What the speech settings ask the service to hold: on exactly when click speech is on and shared
    // with visitors; the phrases that travel, in list order.
    static NestTravelSpeech of(const PetSpeechSettings &speech);

    // {"enabled", "phrases"}, the request body.
    QJsonObject toJson() const;
    QByteArray encode() const;

    bool operator==(const NestTravelSpeech &) const = default;
};

} // namespace pebbo

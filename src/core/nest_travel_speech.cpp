/*
 * Builds the travel-phrase request body from the speech settings. of sets enabled only when speech
 * is enabled and shareOnVisits holds, and it copies the travel phrases. encode sends toJson's
 * object as compact JSON.
 */
#include "core/nest_travel_speech.h"

#include "core/json_coding.h"
#include "core/pet_speech.h"

#include <QJsonArray>

namespace pebbo {

NestTravelSpeech NestTravelSpeech::of(const PetSpeechSettings &speech)
{
    NestTravelSpeech travel;
    travel.enabled = speech.enabled && speech.shareOnVisits();
    travel.phrases = speech.travelPhrases();
    return travel;
}

QJsonObject NestTravelSpeech::toJson() const
{
    return QJsonObject{{QStringLiteral("enabled"), enabled},
                       {QStringLiteral("phrases"), QJsonArray::fromStringList(phrases)}};
}

QByteArray NestTravelSpeech::encode() const
{
    return compactJson(toJson());
}

} // namespace pebbo

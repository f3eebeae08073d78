#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace pebbo {

// One of the user's own speech-bubble phrases.
struct PetPhrase {
    QUuid id = QUuid::createUuid();
    QString text;

    PetPhrase() = default;
    // A new phrase with a fresh id and the normalised text.
    explicit PetPhrase(const QString &text);

    // Decoding keeps the text as stored; PetSpeechSettings::valid() checks it.
    static PetPhrase fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const PetPhrase &) const = default;
};

// What a pet may say when clicked.
struct PetSpeechSettings {
    static constexpr qsizetype maximumPhrases = 50;
    static constexpr qsizetype maximumPhraseCharacters = 60;

    bool enabled = true;
    bool includeBasic = true;
    QList<PetPhrase> phrases;
    std::optional<bool> shareWithVisitors;

    // Whitespace runs (Unicode White_Space) become one blank; ends are trimmed.
    static QString normalized(const QString &text);
    // The eight built-in phrases of a species: the five common ones, then the cat's for "cat" exactly,
    // else the dog's.
    static QStringList basicPhrases(const QString &species);

    bool shareOnVisits() const { return shareWithVisitors.value_or(false); }
    void setShareOnVisits(bool share) { shareWithVisitors = share; }

    // At most 50 phrases, unique ids, each text non-empty, normalised and at most 60 characters.
    bool valid() const;
    // The candidate bubble texts in a fixed order; a visiting pet passes its owner's phrases.
    QStringList choices(const QString &species, const std::optional<QString> &previous, bool includeCustom,
                        const std::optional<QStringList> &visitorPhrases) const;
    // The own phrases that travel with the pet on a visit.
    QStringList travelPhrases() const;

    static PetSpeechSettings fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const PetSpeechSettings &) const = default;
};

} // namespace pebbo

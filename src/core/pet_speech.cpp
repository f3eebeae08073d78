/*
 * Normalises, checks and picks the texts of speech bubbles. normalized() gives every stored phrase
 * one canonical spacing, and valid() holds the own list to its count, id and length limits.
 * choices() merges built-in phrases with own or visiting ones and drops repeats by canonical
 * decomposition. When more than one candidate remains, it also removes the text said last.
 * travelPhrases() gives the own texts only when sharing is on.
 */
#include "core/pet_speech.h"

#include "core/json_coding.h"
#include "core/text_rules.h"

#include <QSet>

namespace pebbo {

namespace {

// Unicode White_Space: QChar::isSpace() covers it except U+180E, which is no longer white space, and
// it includes the same line breaks, tabs, no-break spaces and the ideographic space.
bool isWhiteSpace(char32_t c)
{
    // The switch works on whole code points, so characters beyond the BMP, which toUcs4 decodes
    // from surrogate pairs, are judged as one character.
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // U+2000 to U+200A are the en quad through the hair space. U+200B, the zero-width space,
        // lies outside this range and counts as text.
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Canonical equivalence: texts are compared in their canonical decomposition.
QString canonical(const QString &text)
{
    // Form D makes precomposed and combining spellings compare equal, e.g. U+00E9 and "e" followed
    // by U+0301.
    return text.normalized(QString::NormalizationForm_D);
}

} // namespace

PetPhrase::PetPhrase(const QString &text)
    : text(PetSpeechSettings::normalized(text))
{
}

PetPhrase PetPhrase::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    PetPhrase phrase;
    phrase.id = reader.get<QUuid>(QStringLiteral("id"));
    phrase.text = reader.get<QString>(QStringLiteral("text"));
    return phrase;
}

QJsonObject PetPhrase::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("text"), text);
    return object;
}

QString PetSpeechSettings::normalized(const QString &text)
{
    QStringList pieces;
    QString piece;
    // Each non-space code point goes onto the current piece, and a white-space one closes it.
    // Example: "  a \t b\n" gives the pieces "a" and "b", joined as "a b". Leading, trailing and
    // repeated white space thus vanish, and a text made only of white space gives an empty result.
    for (const char32_t c : text.toUcs4()) {
        if (isWhiteSpace(c)) {
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            // fromUcs4 with a length of 1 turns a code point above U+FFFF back into its surrogate
            // pair.
            piece.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(u' ');
}

QStringList PetSpeechSettings::basicPhrases(const QString &species)
{
    static const QStringList common{
        QStringLiteral("摸摸我，再忙也要记得休息呀。"),
        QStringLiteral("今天也在你身边。"),
        QStringLiteral("饭碗好像空了。"),
        QStringLiteral("陪你慢慢把事情做完。"),
        QStringLiteral("再摸一下，就一下。"),
    };
    static const QStringList cat{QStringLiteral("喵。"), QStringLiteral("呼噜呼噜。"),
                                 QStringLiteral("想玩逗猫棒。")};
    static const QStringList dog{QStringLiteral("汪。"), QStringLiteral("尾巴已经摇起来啦。"),
                                 QStringLiteral("想和你出去散个步。")};
    // Only the exact text "cat" picks the cat lines; "Cat" or any other species gets the dog
    // lines. The result always holds 5 + 3 = 8 phrases.
    return common + (species == QLatin1String("cat") ? cat : dog);
}

bool PetSpeechSettings::valid() const
{
    // The count is checked first, so 51 phrases fail whatever their content.
    if (phrases.size() > maximumPhrases)
        return false;
    QSet<QUuid> ids;
    for (const PetPhrase &phrase : phrases) {
        // Only ids must be unique. Two phrases with the same text and different ids pass here, and
        // choices() later merges such texts.
        if (ids.contains(phrase.id))
            return false;
        ids.insert(phrase.id);
        // The round-trip test catches stored texts with leading, trailing or doubled white space,
        // which fromJson keeps as read.
        if (phrase.text.isEmpty() || phrase.text != normalized(phrase.text) ||
            characterCount(phrase.text) > maximumPhraseCharacters)
            return false;
    }
    return true;
}

QStringList PetSpeechSettings::choices(const QString &species, const std::optional<QString> &previous,
                                       bool includeCustom,
                                       const std::optional<QStringList> &visitorPhrases) const
{
    // With speech disabled there are no candidates, not even a visitor's phrases.
    if (!enabled)
        return {};
    QStringList raw;
    // For a visitor, the own phrases and includeBasic are ignored. The built-in lines of the given
    // species always come first, then the visitor's texts.
    if (visitorPhrases) {
        raw = basicPhrases(species) + *visitorPhrases;
    } else {
        // Otherwise each source is opt-in. With includeBasic and includeCustom both false, the
        // result is empty.
        if (includeBasic)
            raw = basicPhrases(species);
        if (includeCustom) {
            for (const PetPhrase &phrase : phrases)
                raw.append(phrase.text);
        }
    }
    QStringList unique;
    QSet<QString> seen;
    // The first spelling of each canonical text is kept and the order is preserved, so an own
    // phrase equal to a built-in one is dropped.
    for (const QString &text : raw) {
        const QString key = canonical(text);
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(text);
        }
    }
    // With zero or one candidate the previous text stays in, so a pet with a single phrase can
    // repeat it. Otherwise removal also goes by canonical form, e.g. {A, B, C} with previous B
    // gives {A, C}.
    if (unique.size() <= 1 || !previous)
        return unique;
    const QString previousKey = canonical(*previous);
    unique.removeIf([&](const QString &text) { return canonical(text) == previousKey; });
    return unique;
}

QStringList PetSpeechSettings::travelPhrases() const
{
    // Sharing is opt-in: an absent shareWithVisitors counts as false, and disabled speech shares
    // nothing.
    if (!enabled || !shareOnVisits())
        return {};
    QStringList texts;
    for (const PetPhrase &phrase : phrases)
        texts.append(phrase.text);
    return texts;
}

PetSpeechSettings PetSpeechSettings::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    PetSpeechSettings settings;
    settings.enabled = reader.get<bool>(QStringLiteral("enabled"));
    settings.includeBasic = reader.get<bool>(QStringLiteral("includeBasic"));
    settings.phrases = reader.get<QList<PetPhrase>>(QStringLiteral("phrases"));
    settings.shareWithVisitors = reader.optional<bool>(QStringLiteral("shareWithVisitors"));
    return settings;
}

QJsonObject PetSpeechSettings::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("enabled"), enabled);
    putJson(object, QStringLiteral("includeBasic"), includeBasic);
    putJson(object, QStringLiteral("phrases"), phrases);
    putJson(object, QStringLiteral("shareWithVisitors"), shareWithVisitors);
    return object;
}

} // namespace pebbo

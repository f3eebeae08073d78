/*
 * Checks the settings that decide what a pet may say. choices() merges the built-in phrases for a
 * species with the user's own phrases or, for a visiting pet, its owner's phrases. It obeys the
 * enabled and includeBasic switches and a per-call flag, and drops the text spoken last unless
 * nothing else would remain. The tests also cover text normalisation, the limits valid() enforces,
 * the visit-sharing switch and JSON decoding that keeps text exactly as stored.
 */
#include "core/json_coding.h"
#include "core/pet_speech.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

// Builds settings through the PetPhrase text constructor, which normalises each text, so phrases
// made here pass the per-phrase text checks that direct assignment in the validity test can fail.
PetSpeechSettings withPhrases(const QStringList &texts)
{
    PetSpeechSettings settings;
    for (const QString &text : texts)
        settings.phrases.append(PetPhrase(text));
    return settings;
}

TEST(PetSpeech, BasicPhrasesForEachSpecies)
{
    // The arguments are species, last spoken text, a flag for the user's own phrases, and an
    // optional list of visitor phrases. Default settings have no own phrases, so only the eight
    // basic dog phrases come back.
    const QStringList dog =
        PetSpeechSettings().choices(QStringLiteral("dog"), std::nullopt, true, std::nullopt);
    ASSERT_EQ(dog.size(), 8);
    EXPECT_EQ(dog.first(), QStringLiteral("摸摸我，再忙也要记得休息呀。"));
    EXPECT_EQ(dog[4], QStringLiteral("再摸一下，就一下。"));
    EXPECT_EQ(dog[5], QStringLiteral("汪。"));
    EXPECT_EQ(dog.last(), QStringLiteral("想和你出去散个步。"));

    const QStringList cat =
        PetSpeechSettings().choices(QStringLiteral("cat"), std::nullopt, true, std::nullopt);
    EXPECT_EQ(cat.mid(5), (QStringList{QStringLiteral("喵。"), QStringLiteral("呼噜呼噜。"),
                                       QStringLiteral("想玩逗猫棒。")}));
    // Species matching is case-sensitive: Cat is not recognised and yields the dog list, and
    // basicPhrases gives the same dog list for rabbit.
    EXPECT_EQ(PetSpeechSettings().choices(QStringLiteral("Cat"), std::nullopt, true, std::nullopt), dog);
    EXPECT_EQ(PetSpeechSettings::basicPhrases(QStringLiteral("rabbit")), dog);
}

TEST(PetSpeech, ChoicesFollowTheSwitches)
{
    PetSpeechSettings settings = withPhrases({QStringLiteral("加油"), QStringLiteral("喵。")});
    settings.setShareOnVisits(true);

    settings.enabled = false;
    // With enabled false every source is silenced: basic, own and visitor phrases, and the shared
    // travel phrases.
    EXPECT_TRUE(settings.choices(QStringLiteral("cat"), std::nullopt, true, std::nullopt).isEmpty());
    EXPECT_TRUE(settings.choices(QStringLiteral("cat"), std::nullopt, true, QStringList{QStringLiteral("hi")})
                    .isEmpty());
    EXPECT_TRUE(settings.travelPhrases().isEmpty());
    settings.enabled = true;

    // A cat's own "喵。" appears once, in the place of the basic phrase.
    const QStringList all = settings.choices(QStringLiteral("cat"), std::nullopt, true, std::nullopt);
    // Eight basic cat phrases plus two own phrases would be ten. The own phrase equal to a basic
    // one is merged into its basic slot at index 5, so nine remain and the own phrases follow the
    // basic ones.
    EXPECT_EQ(all.size(), 9);
    EXPECT_EQ(all.count(QStringLiteral("喵。")), 1);
    EXPECT_EQ(all.indexOf(QStringLiteral("喵。")), 5);
    EXPECT_EQ(all.last(), QStringLiteral("加油"));

    // False as the third argument leaves out the user's phrases and keeps only the eight basic
    // ones.
    EXPECT_EQ(settings.choices(QStringLiteral("dog"), std::nullopt, false, std::nullopt).size(), 8);
    settings.includeBasic = false;
    EXPECT_EQ(settings.choices(QStringLiteral("dog"), std::nullopt, true, std::nullopt),
              (QStringList{QStringLiteral("加油"), QStringLiteral("喵。")}));
    // With includeBasic off and own phrases off, nothing remains.
    EXPECT_TRUE(settings.choices(QStringLiteral("dog"), std::nullopt, false, std::nullopt).isEmpty());

    // A visitor speaks the basic phrases and its owner's, never the host's own.
    const QStringList visiting =
        settings.choices(QStringLiteral("dog"), std::nullopt, true,
                         QStringList{QStringLiteral("来串门啦"), QStringLiteral("汪。")});
    // Eight basic dog phrases plus the visitor's two, less the visitor phrase equal to basic entry
    // 5, gives nine. The host's own phrase is absent even though the own-phrase flag is true.
    EXPECT_EQ(visiting.size(), 9);
    EXPECT_EQ(visiting.last(), QStringLiteral("来串门啦"));
    EXPECT_FALSE(visiting.contains(QStringLiteral("加油")));
}

TEST(PetSpeech, PreviousTextIsLeftOutUnlessItIsTheOnlyOne)
{
    PetSpeechSettings settings = withPhrases({QStringLiteral("早")});
    settings.includeBasic = false;
    // The previous text is dropped only when another choice remains; with one phrase it is kept,
    // so the list does not become empty.
    EXPECT_EQ(settings.choices(QStringLiteral("dog"), QStringLiteral("早"), true, std::nullopt),
              QStringList{QStringLiteral("早")});
    settings.phrases.append(PetPhrase(QStringLiteral("晚")));
    EXPECT_EQ(settings.choices(QStringLiteral("dog"), QStringLiteral("早"), true, std::nullopt),
              QStringList{QStringLiteral("晚")});
    // Canonically equivalent texts are the same text.
    settings.phrases = {PetPhrase(QStringLiteral("caf\u00E9")), PetPhrase(QStringLiteral("cafe\u0301")),
                        PetPhrase(QStringLiteral("tea"))};
    // The precomposed and decomposed accented forms compare equal, so three phrases give two
    // choices. Excluding the decomposed previous text also removes its precomposed twin.
    EXPECT_EQ(settings.choices(QStringLiteral("dog"), std::nullopt, true, std::nullopt).size(), 2);
    EXPECT_EQ(settings.choices(QStringLiteral("dog"), QStringLiteral("cafe\u0301"), true, std::nullopt),
              QStringList{QStringLiteral("tea")});
}

TEST(PetSpeech, Normalisation)
{
    // normalized trims leading and trailing whitespace, including the ideographic space, and turns
    // each inner run of spaces, tabs and newlines into one ASCII space.
    EXPECT_EQ(PetSpeechSettings::normalized(QStringLiteral("  早安\t\n小狗\u3000")),
              QStringLiteral("早安 小狗"));
    // No-break space, em space and the line separator count as whitespace too.
    EXPECT_EQ(PetSpeechSettings::normalized(QStringLiteral("a\u00A0\u2003b\u2028c")),
              QStringLiteral("a b c"));
    // Text made only of whitespace becomes an empty string.
    EXPECT_EQ(PetSpeechSettings::normalized(QStringLiteral(" \t\u3000 ")), QString());
    EXPECT_EQ(PetPhrase(QStringLiteral(" 你好  呀 ")).text, QStringLiteral("你好 呀"));
}

TEST(PetSpeech, Validity)
{
    EXPECT_TRUE(PetSpeechSettings().valid());
    // A phrase may hold 60 characters; 61 makes the settings invalid.
    EXPECT_TRUE(withPhrases({QString(60, QChar(0x6C6A))}).valid());
    EXPECT_FALSE(withPhrases({QString(61, QChar(0x6C6A))}).valid());

    // Assigning text directly skips normalisation. valid() then rejects a double space or an empty
    // text, and it also rejects two phrases sharing one id.
    PetSpeechSettings raw;
    raw.phrases.append(PetPhrase());
    raw.phrases[0].text = QStringLiteral("a  b");
    EXPECT_FALSE(raw.valid());
    raw.phrases[0].text = QString();
    EXPECT_FALSE(raw.valid());
    raw.phrases[0].text = QStringLiteral("ok");
    EXPECT_TRUE(raw.valid());
    raw.phrases.append(PetPhrase(QStringLiteral("other")));
    raw.phrases[1].id = raw.phrases[0].id;
    EXPECT_FALSE(raw.valid());

    QStringList fifty;
    // At most 50 phrases are allowed; a 51st makes the settings invalid.
    for (int i = 0; i < 50; ++i)
        fifty.append(QString::number(i));
    EXPECT_TRUE(withPhrases(fifty).valid());
    fifty.append(QStringLiteral("x"));
    EXPECT_FALSE(withPhrases(fifty).valid());
}

TEST(PetSpeech, SharingAndJson)
{
    // A document without shareWithVisitors decodes with that optional empty and sharing off. Text
    // is kept as stored, so this value is invalid, yet it still round-trips unchanged and toJson
    // omits the absent key.
    const PetSpeechSettings decoded =
        decodeJson<PetSpeechSettings>(parseJson(R"({"enabled": true, "includeBasic": false, "phrases": [
            {"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "text": " raw  text "}]})"));
    EXPECT_FALSE(decoded.shareOnVisits());
    EXPECT_FALSE(decoded.shareWithVisitors.has_value());
    EXPECT_EQ(decoded.phrases[0].text, QStringLiteral(" raw  text ")); // decoding does not normalise
    EXPECT_FALSE(decoded.valid());
    EXPECT_FALSE(decoded.toJson().contains(QStringLiteral("shareWithVisitors")));
    EXPECT_EQ(decodeJson<PetSpeechSettings>(decoded.toJson()), decoded);

    PetSpeechSettings sharing = withPhrases({QStringLiteral("一起玩"), QStringLiteral("回家啦")});
    // Sharing is off by default, so travelPhrases stays empty until setShareOnVisits(true).
    EXPECT_TRUE(sharing.travelPhrases().isEmpty());
    sharing.setShareOnVisits(false);
    // Turning sharing off stores an explicit false, which, unlike the absent value, is written to
    // JSON.
    EXPECT_EQ(sharing.shareWithVisitors, false);
    EXPECT_TRUE(sharing.toJson().contains(QStringLiteral("shareWithVisitors")));
    sharing.setShareOnVisits(true);
    EXPECT_EQ(sharing.travelPhrases(), (QStringList{QStringLiteral("一起玩"), QStringLiteral("回家啦")}));
    EXPECT_EQ(decodeJson<PetSpeechSettings>(parseJson(compactJson(sharing.toJson()))), sharing);

    // includeBasic is required, and each phrase needs an id; missing either one throws.
    EXPECT_THROW(decodeJson<PetSpeechSettings>(parseJson(R"({"enabled": true, "phrases": []})")),
                 JsonDecodingError);
    EXPECT_THROW(decodeJson<PetSpeechSettings>(
                     parseJson(R"({"enabled": true, "includeBasic": true, "phrases": [{"text": "x"}]})")),
                 JsonDecodingError);
}

} // namespace
} // namespace pebbo

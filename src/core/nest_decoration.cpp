/*
 * Holds the nest theme tables and the rules for the nest's name and colours. Each NestStyle maps
 * to its stored text and to a display title and detail line. cleanName normalises a user-entered
 * name. valid() accepts a decoration only if its name is non-empty and unchanged by cleaning and
 * both colours pass validHex. fromJson stores what it reads, so valid() is what stops bad input.
 */
#include "core/nest_decoration.h"

#include "core/json_coding.h"
#include "core/text_rules.h"

namespace pebbo {

namespace {

bool isControlOrFormat(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    // Tests Unicode categories Cc and Pf only, so visible punctuation and symbols are kept.
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Unicode category Z, plus the line breaks U+000A...U+000D and U+0085.
bool isTrimmed(char32_t c)
{
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

} // namespace

template <> const QList<NestStyle> &allCases<NestStyle>()
{
    // Declaration order, which a theme list shown to the user would follow.
    static const QList<NestStyle> cases{NestStyle::original, NestStyle::pebbo, NestStyle::dusto};
    return cases;
}

QString rawValue(NestStyle style)
{
    switch (style) {
    case NestStyle::original:
        return QStringLiteral("original");
    case NestStyle::pebbo:
        return QStringLiteral("pebbo");
    case NestStyle::dusto:
        return QStringLiteral("dusto");
    }
    return {};
}

QString title(NestStyle style)
{
    switch (style) {
    case NestStyle::original:
        // Display text for the theme picker; only rawValue is stored.
        return QStringLiteral("原来的小窝");
    case NestStyle::pebbo:
        return QStringLiteral("Pebbo · 奶油午后");
    case NestStyle::dusto:
        return QStringLiteral("Dusto · 月光小院");
    }
    return {};
}

QString detail(NestStyle style)
{
    switch (style) {
    case NestStyle::original:
        return QStringLiteral("熟悉的小窝，颜色由你决定");
    case NestStyle::pebbo:
        return QStringLiteral("暖奶油、焦糖与柔软的午后阳光");
    case NestStyle::dusto:
        return QStringLiteral("银灰、雾蓝与安静的小星光");
    }
    return {};
}

QString NestDecoration::cleanName(const QString &name)
{
    QList<uint> scalars = name.toUcs4();
    // These characters are removed everywhere in the name, not only at its ends.
    scalars.removeIf([](uint c) { return isControlOrFormat(c); });
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    // Trims from the front and then from the back, never crossing, so a name made only of spaces
    // becomes empty.
    while (begin < end && isTrimmed(scalars[begin]))
        ++begin;
    while (end > begin && isTrimmed(scalars[end - 1]))
        --end;
    const QString trimmed =
        QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()) + begin, end - begin);
    // The length cap is applied last and counted in characters, after removal and trimming.
    return leadingCharacters(trimmed, maximumNameCharacters);
}

bool NestDecoration::validHex(const QString &text)
{
    return isHexColor(text);
}

bool NestDecoration::valid() const
{
    // Comparing with cleanName rejects leading or trailing spaces, control characters and names
    // over 24 characters. For example, " Nest" fails while "Nest" passes.
    return !name.isEmpty() && name == cleanName(name) && validHex(sidebarHex) && validHex(pageHex);
}

NestDecoration NestDecoration::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestDecoration decoration;
    // All four members are required; a missing style or colour refuses the whole decoration.
    decoration.name = reader.get<QString>(QStringLiteral("name"));
    decoration.style = reader.get<NestStyle>(QStringLiteral("style"));
    decoration.sidebarHex = reader.get<QString>(QStringLiteral("sidebarHex"));
    decoration.pageHex = reader.get<QString>(QStringLiteral("pageHex"));
    return decoration;
}

QJsonObject NestDecoration::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("name"), name);
    putJson(object, QStringLiteral("style"), style);
    putJson(object, QStringLiteral("sidebarHex"), sidebarHex);
    putJson(object, QStringLiteral("pageHex"), pageHex);
    return object;
}

} // namespace pebbo

#pragma once

#include "core/enum_text.h"

#include <QJsonObject>
#include <QString>

namespace pebbo {

// The colour themes of the nest; stored as "original", "pebbo" or "dusto".
enum class NestStyle { original, pebbo, dusto };

template <> const QList<NestStyle> &allCases<NestStyle>();
QString rawValue(NestStyle style);
QString title(NestStyle style);
QString detail(NestStyle style);

// The user's decoration of the companion window (the nest): a name, a theme and two colours.
struct NestDecoration {
    static constexpr qsizetype maximumNameCharacters = 24;

    QString name = QStringLiteral("Pebbo 的小窝");
    NestStyle style = NestStyle::original;
    QString sidebarHex = QStringLiteral("#624734");
    QString pageHex = QStringLiteral("#F8F4EE");

    // Control and format characters removed, white space trimmed at both ends, at most 24 characters.
    static QString cleanName(const QString &name);
    // "#" and six ASCII hexadecimal digits of either case.
    static bool validHex(const QString &text);

    // A non-empty name that is its own cleaned form, and two colour texts.
    bool valid() const;

    // Decoding neither cleans nor checks; valid() is the separate step.
    static NestDecoration fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const NestDecoration &) const = default;
};

} // namespace pebbo

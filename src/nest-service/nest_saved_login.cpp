/*
 * Turns a saved login into compact JSON and back; reading fails soft, so a damaged or foreign
 * keychain entry gives no login instead of an exception.
 */
#include "nest_saved_login.h"

#include "core/json_coding.h"

#include <QJsonObject>

namespace pebbo {

QByteArray NestSavedLogin::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("username"), username);
    putJson(object, QStringLiteral("password"), password);
    return compactJson(object);
}

std::optional<NestSavedLogin> NestSavedLogin::fromJson(const QByteArray &bytes)
{
    // A parse failure or a key that reader.get rejects surfaces as JsonDecodingError and becomes
    // nullopt; other exception types pass through.
    try {
        const JsonObjectReader reader(parseJson(bytes));
        return NestSavedLogin{reader.get<QString>(QStringLiteral("username")),
                              reader.get<QString>(QStringLiteral("password"))};
    } catch (const JsonDecodingError &) {
        return std::nullopt;
    }
}

} // namespace pebbo

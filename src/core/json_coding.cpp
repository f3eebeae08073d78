/*
 * Implements strict JSON decoding. Each JsonCoding specialization checks the JSON type first and
 * throws JsonDecodingError saying "expected X, found Y". Errors from object members and list items
 * are rethrown through under(), which prefixes the key or index, so the final message names the
 * whole path. parseJson turns bytes into a value, and JsonObjectReader wraps one object for reads
 * by key.
 */
#include "core/json_coding.h"

#include "core/text_rules.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace pebbo {

namespace {

QString kindName(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a Boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    // Undefined, the value a lookup gives for a missing key, is reported as "nothing".
    return QStringLiteral("nothing");
}

[[noreturn]] void throwWrongKind(const QJsonValue &json, const char *expected)
{
    throw JsonDecodingError(
        QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), kindName(json)));
}

} // namespace

JsonDecodingError::JsonDecodingError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

JsonDecodingError JsonDecodingError::under(const QString &key) const
{
    const QString inner = QString::fromStdString(what());
    // A nested path joins without a separator. Example: "expected a string, found null" under
    // "name" becomes ".name: expected a string, found null". Under list index 3 that becomes
    // ".3.name: expected a string, found null".
    const QString separator =
        inner.startsWith(u'.') || inner.startsWith(u'[') ? QString() : QStringLiteral(": ");
    return JsonDecodingError(QStringLiteral(".%1%2%3").arg(key, separator, inner));
}

QJsonValue parseJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodingError(
            QStringLiteral("unreadable JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    // An array document comes back as an array; any other document goes through object().
    if (document.isArray())
        return document.array();
    return document.object();
}

QByteArray prettyJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool JsonCoding<bool>::decode(const QJsonValue &json)
{
    if (!json.isBool())
        throwWrongKind(json, "a Boolean");
    return json.toBool();
}

qint64 JsonCoding<qint64>::decode(const QJsonValue &json)
{
    if (!json.isDouble())
        throwWrongKind(json, "an integer");
    const double number = json.toDouble();
    // 2^63 is the first double outside the range of qint64.
    constexpr double limit = 9223372036854775808.0;
    // Rejects infinities, NaN, fractions and numbers outside the qint64 range. Example: 1.5 gives
    // "expected an integer, found 1.5", and 1e19 fails because it is at least 2^63.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit)
        throw JsonDecodingError(QStringLiteral("expected an integer, found %1").arg(number));
    // Integers written as such keep all 64 bits; integral doubles convert exactly.
    return json.toInteger(qint64(number));
}

int JsonCoding<int>::decode(const QJsonValue &json)
{
    const qint64 value = JsonCoding<qint64>::decode(json);
    // Range is checked after the 64-bit decode. Example: 3000000000 is a valid qint64 but throws
    // "integer 3000000000 out of range".
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw JsonDecodingError(QStringLiteral("integer %1 out of range").arg(value));
    return int(value);
}

double JsonCoding<double>::decode(const QJsonValue &json)
{
    if (!json.isDouble())
        throwWrongKind(json, "a number");
    // Any JSON number passes, integral or not.
    return json.toDouble();
}

QString JsonCoding<QString>::decode(const QJsonValue &json)
{
    if (!json.isString())
        throwWrongKind(json, "a string");
    return json.toString();
}

QUuid JsonCoding<QUuid>::decode(const QJsonValue &json)
{
    const QString text = JsonCoding<QString>::decode(json);
    // Text that passes the string check but does not parse as a UUID throws with the text quoted.
    if (const std::optional<QUuid> uuid = uuidFromText(text))
        return *uuid;
    throw JsonDecodingError(QStringLiteral("malformed UUID \"%1\"").arg(text));
}

QJsonValue JsonCoding<QUuid>::encode(const QUuid &value)
{
    return uuidText(value);
}

Date JsonCoding<Date>::decode(const QJsonValue &json)
{
    if (!json.isDouble())
        throwWrongKind(json, "a date number");
    // The number is passed back to Date unchanged, the same seconds value that encode writes.
    return Date(json.toDouble());
}

void throwUnknownEnumText(const QJsonValue &json)
{
    // Only called after the string check, so toString gives the rejected text.
    throw JsonDecodingError(QStringLiteral("unknown value \"%1\"").arg(json.toString()));
}

QJsonArray decodeJsonArray(const QJsonValue &json)
{
    if (!json.isArray())
        throwWrongKind(json, "an array");
    return json.toArray();
}

JsonObjectReader::JsonObjectReader(const QJsonValue &json)
{
    if (!json.isObject())
        throwWrongKind(json, "an object");
    m_object = json.toObject();
}

bool JsonObjectReader::has(const QString &key) const
{
    const auto it = m_object.constFind(key);
    // A member holding null counts as absent, so optional() gives nothing for it rather than
    // throwing.
    return it != m_object.constEnd() && !it->isNull();
}

QJsonValue JsonObjectReader::requiredValue(const QString &key) const
{
    const auto it = m_object.constFind(key);
    // A present null passes here and is then refused by the kind's decode, for example as
    // "expected a string, found null".
    if (it == m_object.constEnd())
        throw JsonDecodingError(QStringLiteral("missing key \"%1\"").arg(key));
    return *it;
}

} // namespace pebbo

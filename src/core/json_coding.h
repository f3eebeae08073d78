#pragma once

#include "core/date.h"
#include "core/enum_text.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <concepts>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace pebbo {

// The one error of strict JSON decoding: unreadable text, a missing required key, a value of the wrong
// JSON type, a number that is not integral where an integer belongs, a malformed UUID or an
// enumeration text outside its list. The whole value being decoded is refused.
class JsonDecodingError : public std::runtime_error {
public:
    explicit JsonDecodingError(const QString &message);
    // The same error seen from the object that holds `key`, so the message names the whole path.
    JsonDecodingError under(const QString &key) const;
};

// Parses JSON text; any syntax error throws JsonDecodingError.
QJsonValue parseJson(const QByteArray &bytes);
// Indented, one member per line; object members come out sorted by key.
QByteArray prettyJson(const QJsonObject &object);
QByteArray compactJson(const QJsonObject &object);

// JsonCoding<T> decodes and encodes one value kind. Provided for bool, qint64, int, double, QString,
// QUuid (upper-case text), Date (a number), stored enumerations (their raw text), QList<T>, and every
// type with `static T fromJson(const QJsonValue &)` and `QJsonObject toJson() const`.
template <typename T> struct JsonCoding;

template <typename T>
concept JsonRecord = requires(const T &value, const QJsonValue &json)
{
    {
        T::fromJson(json)
        } -> std::same_as<T>;
    {
        value.toJson()
        } -> std::convertible_to<QJsonValue>;
};

template <> struct JsonCoding<bool> {
    static bool decode(const QJsonValue &json);
    static QJsonValue encode(bool value) { return value; }
};

template <> struct JsonCoding<qint64> {
    static qint64 decode(const QJsonValue &json);
    static QJsonValue encode(qint64 value) { return value; }
};

template <> struct JsonCoding<int> {
    static int decode(const QJsonValue &json);
    static QJsonValue encode(int value) { return value; }
};

template <> struct JsonCoding<double> {
    static double decode(const QJsonValue &json);
    static QJsonValue encode(double value) { return value; }
};

template <> struct JsonCoding<QString> {
    static QString decode(const QJsonValue &json);
    static QJsonValue encode(const QString &value) { return value; }
};

template <> struct JsonCoding<QUuid> {
    static QUuid decode(const QJsonValue &json);
    static QJsonValue encode(const QUuid &value);
};

template <> struct JsonCoding<Date> {
    static Date decode(const QJsonValue &json);
    static QJsonValue encode(Date value) { return value.secondsSinceReferenceDate(); }
};

[[noreturn]] void throwUnknownEnumText(const QJsonValue &json);

template <typename E>
requires std::is_enum_v<E>
struct JsonCoding<E> {
    static E decode(const QJsonValue &json)
    {
        const QString text = JsonCoding<QString>::decode(json);
        if (const std::optional<E> value = fromRaw<E>(text))
            return *value;
        throwUnknownEnumText(json);
    }
    static QJsonValue encode(E value) { return rawValue(value); }
};

template <JsonRecord T> struct JsonCoding<T> {
    static T decode(const QJsonValue &json) { return T::fromJson(json); }
    static QJsonValue encode(const T &value) { return value.toJson(); }
};

QJsonArray decodeJsonArray(const QJsonValue &json);

template <typename T> struct JsonCoding<QList<T>> {
    static QList<T> decode(const QJsonValue &json)
    {
        const QJsonArray array = decodeJsonArray(json);
        QList<T> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                list.append(JsonCoding<T>::decode(array.at(i)));
            } catch (const JsonDecodingError &error) {
                throw error.under(QString::number(i));
            }
        }
        return list;
    }
    static QJsonValue encode(const QList<T> &list)
    {
        QJsonArray array;
        for (const T &value : list)
            array.append(JsonCoding<T>::encode(value));
        return array;
    }
};

template <typename T> T decodeJson(const QJsonValue &json)
{
    return JsonCoding<T>::decode(json);
}

template <typename T> QJsonValue encodeJson(const T &value)
{
    return JsonCoding<T>::encode(value);
}

// Reads the members of one JSON object strictly; keys it is not asked for are ignored.
class JsonObjectReader {
public:
    // Throws unless the value is a JSON object.
    explicit JsonObjectReader(const QJsonValue &json);

    const QJsonObject &object() const { return m_object; }
    // Present with a value other than null.
    bool has(const QString &key) const;

    // A required member: missing (or null) or of the wrong kind throws.
    template <typename T> T get(const QString &key) const
    {
        const QJsonValue value = requiredValue(key);
        try {
            return JsonCoding<T>::decode(value);
        } catch (const JsonDecodingError &error) {
            throw error.under(key);
        }
    }

    // An optional member: missing or null gives nothing; present but of the wrong kind throws.
    template <typename T> std::optional<T> optional(const QString &key) const
    {
        if (!has(key))
            return std::nullopt;
        return get<T>(key);
    }

private:
    QJsonValue requiredValue(const QString &key) const;

    QJsonObject m_object;
};

// Writes a member; an absent optional is left out entirely.
template <typename T> void putJson(QJsonObject &object, const QString &key, const T &value)
{
    object.insert(key, JsonCoding<T>::encode(value));
}

template <typename T> void putJson(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, JsonCoding<T>::encode(*value));
}

} // namespace pebbo

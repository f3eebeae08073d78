/*
 * Creates notes and converts them to and from JSON under the keys id, text, pinned and updated. A
 * constructed or decoded note first gets a fresh id from the member initializer, and fromJson then
 * replaces it with the stored one.
 */
#include "core/note.h"

#include "core/json_coding.h"

namespace pebbo {

Note::Note(QString text, Date now)
    : text(std::move(text))
    , updated(now)
{
}

Note Note::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Note note;
    note.id = reader.get<QUuid>(QStringLiteral("id"));
    note.text = reader.get<QString>(QStringLiteral("text"));
    note.pinned = reader.get<bool>(QStringLiteral("pinned"));
    note.updated = reader.get<Date>(QStringLiteral("updated"));
    return note;
}

QJsonObject Note::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("text"), text);
    putJson(object, QStringLiteral("pinned"), pinned);
    putJson(object, QStringLiteral("updated"), updated);
    return object;
}

} // namespace pebbo

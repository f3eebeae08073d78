#pragma once

#include "core/date.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace pebbo {

// A free-text note, optionally pinned to the desktop.
struct Note {
    QUuid id = QUuid::createUuid();
    QString text;
    bool pinned = false;
    Date updated;

    Note() = default;
    // A new note with a fresh id, last changed at `now`.
    Note(QString text, Date now);

    static Note fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const Note &) const = default;
};

} // namespace pebbo

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pebbo {

// The hub login form's user name and password, kept in the keychain only when the user asked to be
// remembered.
struct NestSavedLogin {
    QString username;
    QString password;

    // {"password", "username"}, compact.
    QByteArray toJson() const;
    // Both keys must be present as text; other keys are ignored. Nothing for anything else.
    static std::optional<NestSavedLogin> fromJson(const QByteArray &bytes);

    bool operator==(const NestSavedLogin &) const = default;
};

} // namespace pebbo

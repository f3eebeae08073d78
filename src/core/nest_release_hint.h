#pragma once

#include "core/enum_text.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace pebbo {

// A notice from the hub page about a newer application version ("client") or new nest content
// ("content"), validated, with the test whether it concerns the running application.
struct NestReleaseHint {
    enum class Kind { client, content };

    static constexpr qsizetype maximumIDCharacters = 100;
    static inline const QString idPattern = QStringLiteral("[A-Za-z0-9._:-]+");
    static inline const QString versionPattern = QStringLiteral("[0-9]{1,6}(\\.[0-9]{1,6}){1,3}");
    static inline const QString buildPattern = QStringLiteral("[0-9]{1,9}");
    static inline const QString clientLine = QStringLiteral("我有新本领啦，点这里看看。");
    static inline const QString contentLine = QStringLiteral("小窝有新内容啦，点这里看看。");

    QString id;
    Kind kind = Kind::content;
    // Checked for a "client" notice only; a "content" notice keeps whatever text it brought.
    std::optional<QString> version;
    std::optional<QString> build;

    // The page's notice object, or none when it breaks a rule. A value of the wrong type counts as absent.
    static std::optional<NestReleaseHint> fromNotice(const QJsonObject &notice);

    // Whether the notice concerns an application of this version and build: a content notice always,
    // a client notice when it names a later version, or the same version with a later build.
    bool applies(const QString &runningVersion, const QString &runningBuild) const;

    // The bubble's text.
    QString line() const { return kind == Kind::client ? clientLine : contentLine; }

    bool operator==(const NestReleaseHint &) const = default;
};

QString rawValue(NestReleaseHint::Kind kind);
template <> const QList<NestReleaseHint::Kind> &allCases<NestReleaseHint::Kind>();

} // namespace pebbo

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace pebbo {

// What a run demands of its fixture file beyond being a JSON object with its test marker.
struct NestFixtureRules {
    // Every fixture file is read at most this far, whatever its run allows.
    static constexpr qint64 hardLimit = 16 * 1024 * 1024;

    // The Boolean key that must hold true.
    QString markerKey;
    // The run's own size limit; none reads up to the hard limit.
    std::optional<qint64> limit;
    // A pack fixture: "publicKey" (Base64) and "pets" (objects whose values are all texts).
    bool packs = true;
    // The exact number of key bytes and of pets, where the run demands them.
    std::optional<qsizetype> keyLength;
    std::optional<qsizetype> petCount;
};

// A check run's fixture file, read and validated. Every fault of its content is the service error
// `invalid`; a file that cannot be read throws NestCheckFileError, one that is not JSON
// JsonDecodingError.
struct NestFixture {
    // The file and the folder the pack folders lie in.
    QString path;
    QString folder;
    QJsonObject object;
    QByteArray publicKey;
    // One entry per fixture pet, "id" and "directory" among its texts.
    QList<QMap<QString, QString>> pets;

    static NestFixture read(const QString &path, const NestFixtureRules &rules);
    static NestFixture parse(const QByteArray &bytes, const NestFixtureRules &rules);

    // One plain folder name: not empty, "." or "..", without "/", "\" or a control character. A fixture
    // names the folders of its packs, and nothing it says may lead outside its own folder.
    static bool isFolderName(const QString &name);

    // The entry's text under `key`; `invalid` when the entry or the key is missing.
    QString text(qsizetype pet, const QString &key) const;
    // The entry's "directory", held to the folder-name rule (`invalid` otherwise).
    QString directory(qsizetype pet) const;
    // The pack folder of a directory beside the fixture file.
    QString packFolder(const QString &directory) const;
};

} // namespace pebbo

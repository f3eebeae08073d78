#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pebbo {

// Where the built-in pet art is looked for: the bundle's resources folder, then a development copy
// under a working folder ("assets/realistic/", "assets/dusto/").
struct ArtSources {
    // Empty when the bundle has no resources folder: then only the development copy counts.
    QString resources;
    QString development;

    // The main bundle's resources folder and the process's current folder.
    static ArtSources standard();

    // The first of <resources>/<resourceName> and <development>/<developmentName> that exists as a file;
    // empty when neither does.
    QString locate(const QString &resourceName, const QString &developmentName) const;

    // The bytes of that file, read with a ceiling of `limit` bytes. Nothing when no candidate exists or
    // the chosen one cannot be read within the ceiling; the other candidate is then not tried.
    std::optional<QByteArray> read(const QString &resourceName, const QString &developmentName,
                                   qint64 limit) const;
};

} // namespace pebbo

/*
 * Finds built-in art on disk: the bundle's resources folder is tried first, then a development
 * copy under the current folder. It reads the located file through PrivateFile, which applies a
 * byte ceiling.
 */
#include "store/sprite_art_sources.h"

#include "platform/bundle.h"
#include "store/private_file.h"

#include <QDir>
#include <QFileInfo>

namespace pebbo {

ArtSources ArtSources::standard()
{
    const QString resources = Bundle::main().resourcesPath();
    // Leaving resources empty makes locate() skip straight to the development copy.
    return ArtSources{QFileInfo(resources).isDir() ? resources : QString(), QDir::currentPath()};
}

QString ArtSources::locate(const QString &resourceName, const QString &developmentName) const
{
    if (!resources.isEmpty()) {
        const QString path = resources + QLatin1Char('/') + resourceName;
        // isFile() keeps a directory of the same name from matching.
        if (QFileInfo(path).isFile())
            return path;
    }
    if (!development.isEmpty()) {
        const QString path = development + QLatin1Char('/') + developmentName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

std::optional<QByteArray> ArtSources::read(const QString &resourceName, const QString &developmentName,
                                           qint64 limit) const
{
    const QString path = locate(resourceName, developmentName);
    if (path.isEmpty())
        return std::nullopt;
    // Only the path that locate() chose is read; a failure there returns nothing.
    return PrivateFile::read(path, limit);
}

} // namespace pebbo

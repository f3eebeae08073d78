/*
 * Models an application bundle rooted at a folder, with Info.json read into a JSON object once at
 * construction. The main bundle is found lazily from the executable's resolved path and cached in
 * a function-local static that tests may overwrite. Resource lookups resolve names below
 * Resources/ and return a path only for an existing file.
 */
#include "platform/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <optional>

namespace pebbo {

namespace {

// An Info.json larger than 1 MiB (1 << 20 bytes) is not read at all.
constexpr qint64 kMaximumInfoBytes = 1 << 20;

QJsonObject readInfo(const QString &root)
{
    QFile file(root + QStringLiteral("/Info.json"));
    // An unopenable or oversized file gives an empty object, as does JSON whose top level is not
    // an object.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumInfoBytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaximumInfoBytes));
    return document.isObject() ? document.object() : QJsonObject{};
}

QString executableBundleRoot()
{
    // Without an application object it falls back to the target of the /proc/self/exe link, which
    // exists on Linux.
    QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                      : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString resolved = QFileInfo(executable).canonicalFilePath();
    // The parent of the executable's folder: /opt/x/bin/run gives /opt/x.
    return QDir::cleanPath(QFileInfo(resolved).absolutePath() + QStringLiteral("/.."));
}

std::optional<Bundle> &mainBundle()
{
    static std::optional<Bundle> bundle;
    return bundle;
}

} // namespace

Bundle::Bundle(const QString &root)
    : m_root(QDir::cleanPath(root))
    , m_info(readInfo(m_root))
{
}

Bundle::Bundle(const QString &root, QJsonObject info)
    : m_root(QDir::cleanPath(root))
    , m_info(std::move(info))
{
}

const Bundle &Bundle::main()
{
    auto &bundle = mainBundle();
    // The first call computes and caches the bundle; one installed earlier by setMainForTesting is
    // used as it is.
    if (!bundle)
        bundle = Bundle(executableBundleRoot());
    return *bundle;
}

void Bundle::setMainForTesting(const Bundle &bundle)
{
    mainBundle() = bundle;
}

QString Bundle::resourcesPath() const
{
    return m_root + QStringLiteral("/Resources");
}

QString Bundle::resourcePath(const QString &name) const
{
    const QString base = resourcesPath();
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    // cleanPath resolves ".." first, so "../Info.json" becomes <root>/Info.json, fails the prefix
    // test and gives empty; an empty name is rejected because it would name Resources itself.
    if (name.isEmpty() || !path.startsWith(base + QLatin1Char('/')))
        return {};
    return QFileInfo::exists(path) ? path : QString();
}

QString Bundle::resourcePath(const QString &name, const QString &type) const
{
    // An empty type leaves the name unchanged; otherwise "icon" and "png" look up "icon.png".
    return resourcePath(type.isEmpty() ? name : name + QLatin1Char('.') + type);
}

} // namespace pebbo

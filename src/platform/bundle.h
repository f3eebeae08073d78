#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace pebbo {

// An application bundle: a folder with Info.json (the Info dictionary), bin/ and Resources/.
class Bundle {
public:
    Bundle() = default;
    // Reads <root>/Info.json; a missing, oversized or malformed file gives an empty dictionary.
    explicit Bundle(const QString &root);
    Bundle(const QString &root, QJsonObject info);

    // The bundle this process runs from, found from the executable's resolved path (bin/..).
    static const Bundle &main();
    // Replaces the main bundle, for tests that need particular Info keys.
    static void setMainForTesting(const Bundle &bundle);

    QString root() const { return m_root; }
    const QJsonObject &info() const { return m_info; }
    QJsonValue value(const QString &key) const { return m_info.value(key); }
    // Only a JSON true counts; a text "true" or any other value is false.
    bool isTrue(const QString &key) const { return m_info.value(key).isBool() && m_info.value(key).toBool(); }
    QString string(const QString &key) const { return m_info.value(key).toString(); }

    QString identifier() const { return string(QStringLiteral("CFBundleIdentifier")); }
    QString shortVersion() const { return string(QStringLiteral("CFBundleShortVersionString")); }
    QString buildVersion() const { return string(QStringLiteral("CFBundleVersion")); }

    QString resourcesPath() const;
    // Path of a resource below Resources/, or an empty string when it does not exist. The name may
    // not climb out of Resources/.
    QString resourcePath(const QString &name) const;
    QString resourcePath(const QString &name, const QString &type) const;

private:
    QString m_root;
    QJsonObject m_info;
};

} // namespace pebbo

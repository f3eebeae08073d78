/*
 * Reads a JSON fixture file for check runs and answers questions about its pets. read caps the
 * bytes taken from disk and hands them to parse, which checks the marker and, when the rules ask
 * for packs, the public key and the pet list; only read fills in path and folder. Every fault in
 * the content throws the service error invalid, while a file that cannot be opened or read throws
 * NestCheckFileError.
 */
#include "checks/nest/nest_fixture.h"

#include "checks/nest/nest_check_error.h"
#include "core/json_coding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace pebbo {

namespace {

QByteArray readCapped(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw NestCheckFileError(file.errorString());
    // One byte more than allowed tells a file that is too large from one that just fits.
    const QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw NestCheckFileError(file.errorString());
    return bytes;
}

QList<QMap<QString, QString>> petEntries(const QJsonValue &value)
{
    // pets must be an array of objects whose values are all strings; a number or a nested object
    // anywhere fails the whole fixture.
    if (!value.isArray())
        NestCheckError::invalid();
    QList<QMap<QString, QString>> pets;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject())
            NestCheckError::invalid();
        QMap<QString, QString> texts;
        const QJsonObject object = entry.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                NestCheckError::invalid();
            texts.insert(it.key(), it.value().toString());
        }
        pets.append(texts);
    }
    return pets;
}

} // namespace

NestFixture NestFixture::read(const QString &path, const NestFixtureRules &rules)
{
    // The rules can lower the limit below the hard one but never raise it.
    const qint64 limit = std::min(rules.limit.value_or(NestFixtureRules::hardLimit), NestFixtureRules::hardLimit);
    NestFixture fixture = parse(readCapped(path, limit), rules);
    fixture.path = path;
    fixture.folder = QFileInfo(path).absolutePath();
    return fixture;
}

NestFixture NestFixture::parse(const QByteArray &bytes, const NestFixtureRules &rules)
{
    const qint64 limit = std::min(rules.limit.value_or(NestFixtureRules::hardLimit), NestFixtureRules::hardLimit);
    // With a limit of 100, a 101-byte read from readCapped fails here while a 100-byte file
    // passes.
    if (bytes.size() > limit)
        NestCheckError::invalid();
    const QJsonValue document = parseJson(bytes);
    if (!document.isObject())
        NestCheckError::invalid();
    NestFixture fixture;
    fixture.object = document.toObject();
    const QJsonValue marker = fixture.object.value(rules.markerKey);
    // The marker must be the boolean true; a missing key, a string or false all fail.
    if (!marker.isBool() || !marker.toBool())
        NestCheckError::invalid();
    if (!rules.packs)
        return fixture;

    const QJsonValue key = fixture.object.value(QStringLiteral("publicKey"));
    if (!key.isString())
        NestCheckError::invalid();
    const auto decoded =
        QByteArray::fromBase64Encoding(key.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (rules.keyLength && decoded.decoded.size() != *rules.keyLength))
        NestCheckError::invalid();
    fixture.publicKey = decoded.decoded;
    fixture.pets = petEntries(fixture.object.value(QStringLiteral("pets")));
    if (rules.petCount && fixture.pets.size() != *rules.petCount)
        NestCheckError::invalid();
    return fixture;
}

bool NestFixture::isFolderName(const QString &name)
{
    // Only a single path component passes: no empty name, no dot entries, no slash or backslash
    // and no control character, so the name joins the fixture's folder as one entry.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString NestFixture::text(qsizetype pet, const QString &key) const
{
    // An index outside the pet list or a key the pet lacks throws rather than giving an empty
    // text.
    if (pet < 0 || pet >= pets.size())
        NestCheckError::invalid();
    const auto found = pets.at(pet).constFind(key);
    if (found == pets.at(pet).constEnd())
        NestCheckError::invalid();
    return *found;
}

QString NestFixture::directory(qsizetype pet) const
{
    const QString name = text(pet, QStringLiteral("directory"));
    if (!isFolderName(name))
        NestCheckError::invalid();
    return name;
}

QString NestFixture::packFolder(const QString &directory) const
{
    // folder is filled only by read, so a fixture made by parse alone has none.
    return QDir(folder).filePath(directory);
}

} // namespace pebbo

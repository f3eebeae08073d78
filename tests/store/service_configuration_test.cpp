/*
 * Tests ServiceConfiguration::load, which reads secrets/service.json below a root folder, as well
 * as the endpoint and authorization helpers. The fixture writes that file through PrivateFile into
 * its own temporary root. writeWith starts from validObject and overrides one key, so each table
 * varies a single field while the rest stays valid. A load that gives nullopt marks a missing,
 * disabled, oversized or rejected file.
 */
#include "store/service_configuration.h"

#include "store/private_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using pebbo::PrivateFile;
using pebbo::ServiceConfiguration;

namespace {

// 32 characters is the lower bound that TokenHas32To256Characters accepts.
const QString validToken = QString(32, QLatin1Char('t'));
// 32 key bytes in standard Base64.
const QString validKey = QString::fromLatin1(QByteArray(32, '\x07').toBase64());

QJsonObject validObject()
{
    return QJsonObject{{QStringLiteral("baseURL"), QStringLiteral("https://service.example:8443/pebbo/")},
                       {QStringLiteral("deviceToken"), validToken},
                       {QStringLiteral("wardrobePublicKey"), validKey}};
}

class ServiceConfigurationTest : public ::testing::Test {
protected:
    void write(const QByteArray &bytes)
    {
        // The folder is created first, because PrivateFile::write throws when the parent folder is
        // missing.
        PrivateFile::createFolder(m_root.filePath(QStringLiteral("secrets")));
        PrivateFile::write(bytes, m_root.filePath(QStringLiteral("secrets/service.json")));
    }
    void write(const QJsonObject &object) { write(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
    void writeWith(const QString &key, const QJsonValue &value)
    {
        QJsonObject object = validObject();
        object.insert(key, value);
        write(object);
    }
    std::optional<ServiceConfiguration> load(bool disabled = false) const
    {
        // With disabled set to true, load gives nothing even for a valid file.
        return ServiceConfiguration::load(m_root.path(), disabled);
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(ServiceConfigurationTest, LoadsAValidFile)
{
    QJsonObject object = validObject();
    // Unknown keys are ignored rather than rejected.
    object.insert(QStringLiteral("comment"), QStringLiteral("other keys are ignored"));
    write(object);
    const std::optional<ServiceConfiguration> configuration = load();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->baseURL, QUrl(QStringLiteral("https://service.example:8443/pebbo/")));
    EXPECT_EQ(configuration->deviceToken, validToken);
    EXPECT_EQ(configuration->wardrobePublicKey, validKey);
}

TEST_F(ServiceConfigurationTest, MissingFileGivesNothing)
{
    EXPECT_FALSE(load());
}

TEST_F(ServiceConfigurationTest, DisabledDoesNotReadAValidFile)
{
    write(validObject());
    ASSERT_TRUE(load());
    EXPECT_FALSE(load(true));
}

TEST_F(ServiceConfigurationTest, FileSizeLimitIs8191Bytes)
{
    for (const qsizetype size : {8190, 8191, 8192}) {
        QByteArray bytes = QJsonDocument(validObject()).toJson(QJsonDocument::Compact);
        // Trailing spaces keep the JSON valid, so only the length decides: 8191 bytes load and
        // 8192 do not. The compact valid object must be shorter than 8190 bytes.
        bytes.append(QByteArray(size - bytes.size(), ' '));
        ASSERT_EQ(bytes.size(), size);
        write(bytes);
        EXPECT_EQ(load().has_value(), size <= 8191) << size;
    }
}

TEST_F(ServiceConfigurationTest, MalformedContentGivesNothing)
{
    // The cases are empty text, text that is not JSON, an array, an object lacking two keys, and a
    // baseURL of the wrong type.
    const QByteArray texts[] = {
        "",
        "not json",
        "[]",
        "{\"baseURL\": \"https://h/\"}",
        "{\"baseURL\": 7, \"deviceToken\": \"" + validToken.toLatin1() + "\", \"wardrobePublicKey\": \"" +
            validKey.toLatin1() + "\"}",
    };
    for (const QByteArray &text : texts) {
        write(text);
        EXPECT_FALSE(load()) << text.constData();
    }
    for (const char *key : {"baseURL", "deviceToken", "wardrobePublicKey"}) {
        QJsonObject object = validObject();
        object.remove(QLatin1String(key));
        write(object);
        EXPECT_FALSE(load()) << "without " << key;
        // An explicit null is rejected just as an absent key is.
        writeWith(QLatin1String(key), QJsonValue::Null);
        EXPECT_FALSE(load()) << key << " null";
    }
}

TEST_F(ServiceConfigurationTest, BaseAddressMustBeASecureEndpoint)
{
    const struct {
        const char *address;
        bool accepted;
    } cases[] = {
        {"https://service.example/", true},
        {"https://service.example:8443/api", true},
        {"http://service.example/", false},
        {"https://service.example/?debug=1", false},
        {"https://service.example/#top", false},
        {"https://user:pw@service.example/", false},
        {"https:///nohost", false},
        {"service.example", false},
        {"https://exa mple.com/", false},
    };
    for (const auto &c : cases) {
        writeWith(QStringLiteral("baseURL"), QLatin1String(c.address));
        EXPECT_EQ(load().has_value(), c.accepted) << c.address;
    }
}

TEST_F(ServiceConfigurationTest, TokenHas32To256Characters)
{
    const struct {
        QString token;
        bool accepted;
    } cases[] = {
        {QString(31, QLatin1Char('a')), false},
        {QString(32, QLatin1Char('a')), true},
        {QString(256, QLatin1Char('a')), true},
        {QString(257, QLatin1Char('a')), false},
        // Counted as user-perceived characters: 32 flags are 32 characters but 128 UTF-16 units.
        {QString::fromUtf8("\U0001F1E8\U0001F1F3").repeated(32), true},
        {QString::fromUtf8("e\u0301").repeated(31), false},
        // A line break could not travel in a request header.
        {QString(40, QLatin1Char('a')) + QStringLiteral("\r\nX-Other: 1"), false},
    };
    for (const auto &c : cases) {
        writeWith(QStringLiteral("deviceToken"), c.token);
        // The printed size is in UTF-16 units, not in counted characters.
        EXPECT_EQ(load().has_value(), c.accepted) << c.token.size();
    }
}

TEST_F(ServiceConfigurationTest, KeyMustBeStrictBase64Of32Bytes)
{
    const QString key = validKey;
    const struct {
        QString key;
        bool accepted;
    } cases[] = {
        {key, true},
        {QString::fromLatin1(QByteArray(31, 'k').toBase64()), false},
        {QString::fromLatin1(QByteArray(33, 'k').toBase64()), false},
        {key.left(20) + QLatin1Char(' ') + key.mid(20), false},
        {key.left(20) + QLatin1Char('\n') + key.mid(20), false},
        {key.chopped(1), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        writeWith(QStringLiteral("wardrobePublicKey"), c.key);
        EXPECT_EQ(load().has_value(), c.accepted) << c.key.toStdString();
    }
}

TEST(ServiceConfiguration, EndpointAppendsTheRelativePath)
{
    // The struct is filled directly without load, so the short token "abc" is fine here.
    ServiceConfiguration configuration;
    configuration.deviceToken = QStringLiteral("abc");
    const struct {
        const char *base;
        const char *expected;
    } cases[] = {
        {"https://h.example", "https://h.example/v1/events"},
        {"https://h.example/", "https://h.example/v1/events"},
        {"https://h.example:8443/api", "https://h.example:8443/api/v1/events"},
        {"https://h.example/api/", "https://h.example/api/v1/events"},
    };
    // The relative path is joined with exactly one slash, whether the base has no path, a trailing
    // slash, or a path without one.
    for (const auto &c : cases) {
        configuration.baseURL = QUrl(QLatin1String(c.base));
        EXPECT_EQ(configuration.endpoint(QStringLiteral("v1/events")), QUrl(QLatin1String(c.expected)))
            << c.base;
    }
    EXPECT_EQ(configuration.authorization(), QByteArray("Bearer abc"));
}

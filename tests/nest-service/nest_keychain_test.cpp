/*
 * Tests NestKeychain against an in-memory store. SetUp installs a main bundle with a known
 * identifier and injects a NestMemoryKeychain, so every NestKeychain call lands in m_keychain,
 * where tests can inspect raw items by service and account. saveFailure runs a save synchronously
 * and reduces a NestHTTPError to its kind, so success and failure compare in one EXPECT. Some
 * tests write raw bytes straight into the store to check how NestKeychain reads items it did not
 * write.
 */
#include "nest-service/nest_http_error.h"
#include "nest-service/nest_keychain.h"
#include "nest-service/nest_memory_keychain.h"
#include "platform/bundle.h"

#include <gtest/gtest.h>

using namespace pebbo;

namespace {

class NestKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real main bundle is saved here and restored in TearDown, so a bundle swapped by a
        // test does not leak into later tests.
        m_previous = Bundle::main();
        Bundle::setMainForTesting(Bundle(QStringLiteral("/nonexistent"),
                                         QJsonObject{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.test.Nest")}}));
        NestKeychain::setStoreForTesting(m_keychain);
    }
    void TearDown() override
    {
        NestKeychain::setStoreForTesting(nullptr);
        Bundle::setMainForTesting(m_previous);
    }

    // Must equal the name NestKeychain::service() derives from the "app.test.Nest" identifier that
    // SetUp installs.
    const QString service = QStringLiteral("app.test.Nest.session");
    std::shared_ptr<NestMemoryKeychain> m_keychain = std::make_shared<NestMemoryKeychain>();
    Bundle m_previous;
};

// Only NestHTTPError is caught; other exceptions reach the test. An empty bytes optional removes
// the item instead of writing one.
std::optional<NestHTTPError::Kind> saveFailure(std::optional<QByteArray> bytes, const QString &account)
{
    try {
        pebbo::waitFor(NestKeychain::saveData(std::move(bytes), account));
        return std::nullopt;
    } catch (const NestHTTPError &error) {
        return error.kind();
    }
}

} // namespace

TEST_F(NestKeychainTest, ServiceNameFollowsTheBundle)
{
    // Asked twice, then again after the bundle loses its identifier: the name follows the current
    // bundle rather than staying fixed from the first call, and it falls back to a default name.
    EXPECT_EQ(NestKeychain::service(), service);
    EXPECT_EQ(NestKeychain::service(), service);
    Bundle::setMainForTesting(Bundle(QStringLiteral("/nonexistent"), QJsonObject()));
    EXPECT_EQ(NestKeychain::service(), QStringLiteral("app.pebbo.PebboNest.session"));
}

TEST_F(NestKeychainTest, TokenIsReplacedAndRemoved)
{
    EXPECT_EQ(pebbo::waitFor(NestKeychain::readData(NestKeychain::ownerAccount)), std::nullopt);
    EXPECT_EQ(saveFailure(QByteArrayLiteral("first"), NestKeychain::ownerAccount), std::nullopt);
    EXPECT_EQ(saveFailure(QByteArrayLiteral("second"), NestKeychain::ownerAccount), std::nullopt);
    // A second save to the same account replaces the item rather than adding a second one.
    EXPECT_EQ(m_keychain->itemCount(), 1);
    EXPECT_EQ(m_keychain->item(service, QStringLiteral("owner")), QByteArrayLiteral("second"));
    EXPECT_EQ(pebbo::waitFor(NestKeychain::token()), QStringLiteral("second"));

    EXPECT_EQ(saveFailure(std::nullopt, NestKeychain::ownerAccount), std::nullopt);
    EXPECT_EQ(m_keychain->itemCount(), 0);
    // Removing what is not there is no error.
    EXPECT_EQ(saveFailure(std::nullopt, NestKeychain::ownerAccount), std::nullopt);
    EXPECT_EQ(saveFailure(std::nullopt, NestKeychain::savedLoginAccount), std::nullopt);
}

TEST_F(NestKeychainTest, TokenThatIsNotUTF8ReadsAsNone)
{
    // These two bytes are not valid UTF-8. Saving succeeds, but token() then reports no token
    // instead of failing.
    EXPECT_EQ(saveFailure(QByteArray("\xff\xfe", 2), NestKeychain::ownerAccount), std::nullopt);
    EXPECT_EQ(pebbo::waitFor(NestKeychain::token()), std::nullopt);
    EXPECT_EQ(saveFailure(QStringLiteral("令牌").toUtf8(), NestKeychain::ownerAccount), std::nullopt);
    EXPECT_EQ(pebbo::waitFor(NestKeychain::token()), QStringLiteral("令牌"));
}

TEST_F(NestKeychainTest, SavedLoginRoundTripsAndRefusesMalformedItems)
{
    // The non-ASCII username and a password holding a quote and braces must survive JSON encoding
    // unchanged.
    const NestSavedLogin login{QStringLiteral("小明"), QStringLiteral("p\"w{}")};
    EXPECT_EQ(saveFailure(login.toJson(), NestKeychain::savedLoginAccount), std::nullopt);
    EXPECT_EQ(pebbo::waitFor(NestKeychain::savedLogin()), login);

    const char *malformed[] = {
        R"({"username":"a"})",
        R"({"username":"a","password":5})",
        R"({"password":"b"})",
        R"({"username":null,"password":"b"})",
        R"(["a","b"])",
        "not json",
    };
    for (const char *text : malformed) {
        SCOPED_TRACE(text);
        // Written straight to m_keychain, bypassing saveData, so savedLogin alone must reject each
        // shape: a missing, null or non-string field, a top-level array, or text that is not JSON.
        pebbo::waitFor(m_keychain->write(service, NestKeychain::savedLoginAccount, QByteArray(text)));
        EXPECT_EQ(pebbo::waitFor(NestKeychain::savedLogin()), std::nullopt);
    }
    // Unknown extra keys are ignored; only username and password are read.
    pebbo::waitFor(m_keychain->write(service, NestKeychain::savedLoginAccount,
                                      QByteArrayLiteral(R"({"username":"a","password":"b","extra":1})")));
    EXPECT_EQ(pebbo::waitFor(NestKeychain::savedLogin()), (NestSavedLogin{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(NestKeychainTest, RefusingKeychainReadsNothingAndFailsWrites)
{
    EXPECT_EQ(saveFailure(QByteArrayLiteral("token"), NestKeychain::ownerAccount), std::nullopt);
    // While refusing, reads look like a missing item, but saves and removals both throw kind
    // invalid. The token saved before is still there afterwards, so the failed writes changed
    // nothing.
    m_keychain->setRefusing(true);
    EXPECT_EQ(pebbo::waitFor(NestKeychain::readData(NestKeychain::ownerAccount)), std::nullopt);
    EXPECT_EQ(pebbo::waitFor(NestKeychain::savedLogin()), std::nullopt);
    EXPECT_EQ(saveFailure(QByteArrayLiteral("other"), NestKeychain::ownerAccount), NestHTTPError::Kind::invalid);
    EXPECT_EQ(saveFailure(std::nullopt, NestKeychain::ownerAccount), NestHTTPError::Kind::invalid);
    m_keychain->setRefusing(false);
    EXPECT_EQ(m_keychain->item(service, NestKeychain::ownerAccount), QByteArrayLiteral("token"));
}

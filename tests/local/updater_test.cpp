/*
 * Tests the update checker. Updater::configuration accepts a feed URL and public key from the
 * bundle's info, and Updater::evaluate checks a feed's signature against a base64 public key
 * before comparing its build with the running one. ApplicationUpdates turns those results into the
 * local store's messages, checking flag and selected page. Signer makes an Ed25519 key pair with
 * libsodium and wraps items the way the feed is read: JSON holding a base64 item and a base64
 * detached signature. The fixture serves canned feed bytes through a fetch function that throws on
 * any request other than the configured feed URL with Updater::maximumFeedBytes.
 */
#include "local/application_updates.h"
#include "local/updater.h"
#include "platform/alerts.h"
#include "platform/bundle.h"

#include "local_fixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

namespace pebbo {
namespace {

// A key pair made by the test; the program itself only ever holds a public key.
struct Signer {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    Signer()
    {
        // sodium_init returns a negative value only on failure; calling it again returns 1, so
        // building several Signers is fine.
        if (sodium_init() < 0)
            throw std::runtime_error("sodium");
        crypto_sign_keypair(publicKey, secretKey);
    }
    QString publicKeyText() const
    {
        // Base64 text of the raw public key, the form Updater takes as its public key.
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64());
    }
    QByteArray feed(const QByteArray &item) const
    {
        unsigned char signature[crypto_sign_BYTES];
        // The signature covers the item's raw bytes, not their base64 text.
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(item.constData()),
                             quint64(item.size()), secretKey);
        const QByteArray signatureBytes(reinterpret_cast<const char *>(signature), sizeof signature);
        return QJsonDocument(QJsonObject{{"item", QString::fromLatin1(item.toBase64())},
                                         {"signature", QString::fromLatin1(signatureBytes.toBase64())}})
            .toJson();
    }
};

QByteArray item(const char *version, qint64 build)
{
    // The build goes in as a double because JSON numbers are doubles; a whole number still reads
    // back as an integer build.
    return QJsonDocument(QJsonObject{{"version", version}, {"build", double(build)}})
        .toJson(QJsonDocument::Compact);
}

TEST(Updater, ConfigurationNeedsASecureFeedAndAKey)
{
    const auto bundle = [](QJsonValue feed, QJsonValue key) {
        return Bundle(QString(), QJsonObject{{Updater::feedKey, feed}, {Updater::publicKeyKey, key}});
    };
    // Accepted only with an https URL that has no query and no user part, and a non-empty key. An
    // empty or missing feed fails too.
    EXPECT_TRUE(Updater::configuration(bundle("https://updates.example.com/pebbo/feed.json", "abc")));
    EXPECT_FALSE(Updater::configuration(bundle("http://updates.example.com/feed.json", "abc")));
    EXPECT_FALSE(Updater::configuration(bundle("https://updates.example.com/feed.json?x=1", "abc")));
    EXPECT_FALSE(Updater::configuration(bundle("https://user@updates.example.com/feed.json", "abc")));
    EXPECT_FALSE(Updater::configuration(bundle("https://updates.example.com/feed.json", "")));
    EXPECT_FALSE(Updater::configuration(bundle("", "abc")));
    EXPECT_FALSE(Updater::configuration(bundle(QJsonValue(), "abc")));
}

TEST(Updater, CanCheckOnlyOnceStartedAndWithAFeed)
{
    const Signer signer;
    const struct {
        const char *name;
        Updater::Configuration configuration;
    } cases[] = {
        {"with a feed", {QUrl("https://updates.example.com/pebbo/feed.json"), signer.publicKeyText()}},
        {"without a feed", {}},
        {"without a key", {QUrl("https://updates.example.com/pebbo/feed.json"), QString()}},
    };
    for (const auto &entry : cases) {
        Updater updater(entry.configuration, 25, nullptr);
        updater.setAutomaticallyChecksForUpdates(false);
        updater.setAutomaticallyDownloadsUpdates(false);
        // Checking is never possible before start. After start it needs both a feed and a key;
        // either one missing leaves canCheckForUpdates false.
        EXPECT_FALSE(updater.canCheckForUpdates()) << entry.name << " before start";
        updater.start();
        const bool hasFeed = !entry.configuration.feed.isEmpty() && !entry.configuration.publicKey.isEmpty();
        EXPECT_EQ(updater.canCheckForUpdates(), hasFeed) << entry.name << " after start";
        EXPECT_FALSE(updater.isChecking()) << entry.name;
    }
}

TEST(Updater, OnlyASignedNewerBuildIsAnUpdate)
{
    Signer signer;
    const QString key = signer.publicKeyText();
    // The running build is 41 and the feed offers 42, so an item is found. The same 42 against 42
    // is noUpdate, so only a strictly greater build counts.
    const auto found = Updater::evaluate(signer.feed(item("1.4", 42)), key, 41);
    ASSERT_TRUE(found.item);
    EXPECT_EQ(found.item->displayVersion, QStringLiteral("1.4"));
    EXPECT_EQ(Updater::evaluate(signer.feed(item("1.4", 42)), key, 42).error.code, UpdaterError::noUpdate);

    // Changed bytes, another key, a broken document: no update, and not "up to date" either.
    QByteArray tampered = signer.feed(item("1.4", 42));
    // The item's base64 is swapped for a newer one while the old signature stays. The result is
    // badSignature, not an update, even though build 99 would be newer.
    tampered.replace(item("1.4", 42).toBase64(), item("9.9", 99).toBase64());
    EXPECT_EQ(Updater::evaluate(tampered, key, 1).error.code, UpdaterError::badSignature);
    EXPECT_EQ(Updater::evaluate(signer.feed(item("1.4", 42)), Signer().publicKeyText(), 1).error.code,
              UpdaterError::badSignature);
    EXPECT_EQ(Updater::evaluate("not json", key, 1).error.code, UpdaterError::invalidFeed);
    // This item is correctly signed, yet a build of 1.5 is not a whole number, so the feed is
    // invalid.
    EXPECT_EQ(Updater::evaluate(signer.feed("{\"version\":\"1\",\"build\":1.5}"), key, 1).error.code,
              UpdaterError::invalidFeed);
    // A key that cannot be a valid public key gives badSignature, not invalidFeed.
    EXPECT_EQ(Updater::evaluate(signer.feed(item("1.4", 42)), "short", 1).error.code,
              UpdaterError::badSignature);
}

class UpdatesFixture : public ::testing::Test {
protected:
    testing::LocalFixture local;
    // ApplicationUpdates writes its state into the LocalFixture's store, which the tests read
    // back.
    ApplicationUpdates updates{local.store.get()};
    Signer signer;
    int windowShown = 0;
    std::function<void()> showWindow = [this] { ++windowShown; };

    Bundle bundle() const
    {
        return Bundle(QString(), QJsonObject{{Updater::feedKey, "https://updates.example.com/feed.json"},
                                             {Updater::publicKeyKey, signer.publicKeyText()},
                                             {"CFBundleVersion", "41"}});
    }
    void setUpWithFeed(QByteArray feed)
    {
        updates.setUp(bundle(), false,
                      [feed](BoundedHTTPS::Request request, qint64 maximum) -> Task<QByteArray> {
                          if (request.url != QUrl("https://updates.example.com/feed.json") ||
                              maximum != Updater::maximumFeedBytes)
                              throw std::runtime_error("unexpected request");
                          co_return feed;
                      });
    }
};

TEST_F(UpdatesFixture, WithoutAServiceTheUserIsToldOnTheSettingsPage)
{
    std::vector<Alerts::Alert> shown;
    // Collects every alert instead of showing it, answering each with 0.
    Alerts::ScopedScript script([&shown](const Alerts::Alert &alert) {
        shown.push_back(alert);
        return 0;
    });
    // Without feed settings no updater is made. Checking then shows one single-button alert, sets
    // the not-connected message, selects the settings page and calls showWindow once.
    updates.setUp(Bundle(), false);
    EXPECT_EQ(updates.updater(), nullptr);
    updates.check(showWindow);
    EXPECT_EQ(local.store->applicationUpdateMessage(), ApplicationUpdates::notConnectedMessage);
    EXPECT_EQ(local.store->selectedPage(), QStringLiteral("settings"));
    EXPECT_EQ(windowShown, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, QStringLiteral("这是 Pebbo 的本地体验版"));
    EXPECT_EQ(shown[0].buttons, QStringList{QStringLiteral("知道了")});
}

TEST_F(UpdatesFixture, CheckRunsGetNoUpdater)
{
    // With true as the second argument no updater is made, even with a complete bundle.
    updates.setUp(bundle(), true);
    EXPECT_EQ(updates.updater(), nullptr);
}

TEST_F(UpdatesFixture, ANewerSignedBuildIsReported)
{
    setUpWithFeed(signer.feed(item("1.4", 42)));
    ASSERT_NE(updates.updater(), nullptr);
    // setUp leaves automatic checking and downloading off and does not start the updater. It
    // already reports the connected message and never asks for permission to check automatically.
    EXPECT_FALSE(updates.updater()->automaticallyChecksForUpdates());
    EXPECT_FALSE(updates.updater()->automaticallyDownloadsUpdates());
    EXPECT_FALSE(updates.updater()->isStarted());
    EXPECT_EQ(local.store->applicationUpdateMessage(), ApplicationUpdates::connectedMessage);
    EXPECT_FALSE(updates.updaterShouldPromptForPermissionToCheckAutomatically());

    // A newer signed build gives a message naming version 1.4 and clears the checking flag without
    // opening the window.
    updates.check(showWindow);
    EXPECT_EQ(local.store->applicationUpdateMessage(),
              QStringLiteral("发现新版本 1.4，请在更新窗口中安装。"));
    EXPECT_FALSE(local.store->isCheckingApplicationUpdate());
    EXPECT_EQ(windowShown, 0);
}

TEST_F(UpdatesFixture, CallbackTexts)
{
    updates.updaterDidFindValidUpdate(UpdateItem{"2.0", 7});
    EXPECT_EQ(local.store->applicationUpdateMessage(),
              QStringLiteral("发现新版本 2.0，请在更新窗口中安装。"));
    local.store->setCheckingApplicationUpdate(true);
    // An abort with noUpdate counts as up to date only in the updater's own domain; the same code
    // from another domain gives the general failure text.
    updates.updaterDidAbort(UpdaterError{UpdaterError::updaterDomain, UpdaterError::noUpdate});
    EXPECT_EQ(local.store->applicationUpdateMessage(), QStringLiteral("已经是最新版本。"));
    EXPECT_FALSE(local.store->isCheckingApplicationUpdate());
    updates.updaterDidAbort(UpdaterError{QStringLiteral("elsewhere"), UpdaterError::noUpdate});
    EXPECT_EQ(local.store->applicationUpdateMessage(),
              QStringLiteral("暂时无法完成更新，请查看更新窗口或稍后重试。"));
    local.store->setCheckingApplicationUpdate(true);
    updates.updaterDidNotFindUpdate();
    EXPECT_EQ(local.store->applicationUpdateMessage(), QStringLiteral("已经是最新版本。"));
    EXPECT_FALSE(local.store->isCheckingApplicationUpdate());
    local.store->setCheckingApplicationUpdate(true);
    // Finishing a cycle without an error clears the checking flag and keeps the last message.
    updates.updaterDidFinishUpdateCycle(std::nullopt);
    EXPECT_FALSE(local.store->isCheckingApplicationUpdate());
    EXPECT_EQ(local.store->applicationUpdateMessage(), QStringLiteral("已经是最新版本。"));
}

TEST_F(UpdatesFixture, AFailedOrForgedFeedIsNotAnUpdate)
{
    // A feed signed by another key gives the failure message rather than "up to date".
    setUpWithFeed(Signer().feed(item("6.6", 666)));
    updates.check(showWindow);
    EXPECT_EQ(local.store->applicationUpdateMessage(), ApplicationUpdates::failedMessage);
    EXPECT_FALSE(local.store->isCheckingApplicationUpdate());
}

TEST_F(UpdatesFixture, TheSameBuildIsUpToDate)
{
    // Build 41 equals CFBundleVersion, so this is reported as up to date.
    setUpWithFeed(signer.feed(item("1.3", 41)));
    updates.check(showWindow);
    EXPECT_EQ(local.store->applicationUpdateMessage(), ApplicationUpdates::upToDateMessage);
}

} // namespace
} // namespace pebbo

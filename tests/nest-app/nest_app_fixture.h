#pragma once

#include "core/nest_snapshot.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-service/nest_memory_keychain.h"

#include <gtest/gtest.h>

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace pebbo::testing {

// Processes events until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 10000);
// Processes events for a while.
void pump(int milliseconds);

// A keychain that takes its time per operation kind and can refuse one account, over the in-memory one.
class ScriptedKeychain : public NestKeychainStore {
public:
    Task<std::optional<QByteArray>> read(QString service, QString account) override;
    Task<bool> write(QString service, QString account, QByteArray bytes) override;
    Task<Removal> remove(QString service, QString account) override;

    NestMemoryKeychain memory;
    std::chrono::milliseconds readDelay{0};
    std::chrono::milliseconds writeDelay{0};
    std::chrono::milliseconds removeDelay{0};
    QString refusedAccount;
};

struct LaunchOptions {
    QString origin = QStringLiteral("http://127.0.0.1:9");
    bool development = true;
    bool webEngine = false;
    QStringList arguments;
    // Info keys added to the bundle's dictionary, or removed when null.
    QJsonObject info;
    // Changes the delegate's environment before it is made.
    std::function<void(NestAppDelegate::Environment &)> environment;
};

// A launched NestAppDelegate in a temporary folder, with a scripted keychain, the messages it sent and
// the exit status it asked for.
class NestAppFixture : public ::testing::Test {
public:
    static QString accountID(char digit = 'a') { return QString(32, QLatin1Char(digit)); }
    static QString token(char fill = 't') { return QString(64, QLatin1Char(fill)); }
    static NestSnapshot snapshot(const QString &id = accountID(), const QString &home = QStringLiteral("小满的窝"));

protected:
    NestAppFixture();
    ~NestAppFixture() override;

    void launch(LaunchOptions options = {});
    QString path(const QString &name) const { return folder.filePath(name); }
    QString bundleRoot() const { return path(QStringLiteral("bundle")); }

    // The messages sent under this name, in order.
    QList<QJsonValue> messages(const QString &name) const;
    std::optional<QJsonObject> lastStatus() const;
    void clearMessages() { sent.clear(); }

    QTemporaryDir folder;
    std::shared_ptr<ScriptedKeychain> keychain = std::make_shared<ScriptedKeychain>();
    std::unique_ptr<NestAppDelegate> delegate;
    QList<QPair<QString, QJsonValue>> sent;
    std::optional<int> exitStatus;
};

} // namespace pebbo::testing

#pragma once

#include "nest-service/nest_saved_login.h"
#include "platform/task.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace pebbo {

// Where the keychain items live: the system's Secret Service in the program, a NestMemoryKeychain in
// tests. Every operation is one round trip; none keeps state in memory.
class NestKeychainStore {
public:
    enum class Removal { removed, missing, failed };

    virtual ~NestKeychainStore() = default;
    // The stored bytes, or nothing when the item is missing or the store refuses.
    virtual Task<std::optional<QByteArray>> read(QString service, QString account) = 0;
    // Creates or replaces the item; false when the store refuses.
    virtual Task<bool> write(QString service, QString account, QByteArray bytes) = 0;
    virtual Task<Removal> remove(QString service, QString account) = 0;
};

// The signed-in user's session token (account "owner") and remembered login (account "saved-login"),
// in the keychain and nowhere else. Check runs and the development configuration never call these.
namespace NestKeychain {

inline const QString ownerAccount = QStringLiteral("owner");
inline const QString savedLoginAccount = QStringLiteral("saved-login");

// The bundle identifier followed by ".session"; a built-in identifier when the bundle has none.
QString service();

// Never throws: a missing item and a refusing keychain both read as nothing.
Task<std::optional<QByteArray>> readData(QString account);
// With bytes, stores them (creating or replacing the item); without, removes the item, and removing a
// missing item is no error. Throws NestHTTPError invalid when the keychain refuses.
Task<> saveData(std::optional<QByteArray> bytes, QString account);
// The remembered login, or nothing when there is none or it does not decode.
Task<std::optional<NestSavedLogin>> savedLogin();

// The session token read back as UTF-8 text; nothing when missing or not UTF-8.
Task<std::optional<QString>> token();

// Replaces the system keychain, for tests; nullptr puts the system keychain back.
void setStoreForTesting(std::shared_ptr<NestKeychainStore> store);

} // namespace NestKeychain

} // namespace pebbo

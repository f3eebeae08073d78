/*
 * Implements the in-memory store on a hash keyed by the (service, account) pair. While refusing,
 * read gives nothing, write gives false and remove gives failed, and stored items are left
 * untouched.
 */
#include "nest_memory_keychain.h"

namespace pebbo {

Task<std::optional<QByteArray>> NestMemoryKeychain::read(QString service, QString account)
{
    if (m_refusing)
        co_return std::nullopt;
    co_return item(service, account);
}

Task<bool> NestMemoryKeychain::write(QString service, QString account, QByteArray bytes)
{
    if (m_refusing)
        co_return false;
    // insert replaces any bytes already stored for the pair, which gives create-or-replace
    // behaviour.
    m_items.insert({service, account}, bytes);
    co_return true;
}

Task<NestKeychainStore::Removal> NestMemoryKeychain::remove(QString service, QString account)
{
    if (m_refusing)
        co_return Removal::failed;
    // QHash::remove returns the number of items removed, and 0 means the item was missing.
    co_return m_items.remove({service, account}) > 0 ? Removal::removed : Removal::missing;
}

std::optional<QByteArray> NestMemoryKeychain::item(const QString &service, const QString &account) const
{
    const auto found = m_items.constFind({service, account});
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace pebbo

#pragma once

#include "nest-service/nest_keychain.h"

#include <QHash>
#include <QPair>

namespace pebbo {

// A keychain in memory for tests and scripted runs. It can be told to refuse, like a locked keychain.
class NestMemoryKeychain : public NestKeychainStore {
public:
    Task<std::optional<QByteArray>> read(QString service, QString account) override;
    Task<bool> write(QString service, QString account, QByteArray bytes) override;
    Task<Removal> remove(QString service, QString account) override;

    void setRefusing(bool refusing) { m_refusing = refusing; }
    qsizetype itemCount() const { return m_items.size(); }
    std::optional<QByteArray> item(const QString &service, const QString &account) const;

private:
    QHash<QPair<QString, QString>, QByteArray> m_items;
    bool m_refusing = false;
};

} // namespace pebbo

#pragma once

#include "core/nest_snapshot.h"
#include "nest-desktop/nest_login.h"
#include "platform/task.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace pebbo {

class NestDesktopPet;
class PetStore;

// Opens the head letter cards of the desktop pets and marks letters read on the service. The
// application owns one and reaches its state only through the hooks.
class NestHeadLetters : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::optional<NestLogin>()> login;
        std::function<const NestSnapshot *()> state;
        std::function<PetStore *()> store;
        // Ends a fetch round being prepared or played with the pet.
        std::function<void(const QString &petID)> cancelFetch;
        // Ends once a running state refresh has been applied or has failed.
        std::function<Task<>()> waitForRefresh;
        std::function<void()> refreshState;
        std::function<void(const QString &name, const QJsonValue &payload)> send;
    };

    static constexpr qint64 readCeiling = 4096;

    explicit NestHeadLetters(Hooks hooks, QObject *parent = nullptr);

    // The pet's unread letters in the state's order.
    static QList<NestLetterRecord> unread(const NestSnapshot &snapshot, const QString &petID);

    // Opens the card of the pet's first unread letter (nothing when that one has no text). An automatic
    // card waits for no quiet mode and closes by itself after a while.
    void show(NestDesktopPet *pet, bool automatic);
    // Marks the letter read for the account, when that account is still signed in with the same token
    // before and after the request; then the state is refreshed. Never throws.
    Task<bool> read(QString letterID, QString accountID);

signals:
    // A read request got its answer or failed.
    void readFinished(const QString &letterID, bool read);

private:
    static Task<bool> markRead(QPointer<NestHeadLetters> self, QString letterID, QString accountID);
    std::optional<NestLogin> login() const;
    bool sameAccount(const QString &accountID) const;

    Hooks m_hooks;
};

} // namespace pebbo

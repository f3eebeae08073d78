#pragma once

#include "core/nest_snapshot.h"
#include "core/nest_travel_speech.h"
#include "nest-desktop/nest_login.h"
#include "platform/shared_task.h"
#include "platform/task.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace pebbo {

class PetStore;

// Keeps the service's copy of the owner's travel phrases in step with the speech settings: a changed
// setting is sent, one request after another in the order of the changes, what the service accepted is
// remembered, and the progress shows as the store's speech sync message. A failed send is sent again
// by the next call. The application owns one and reaches its state only through the hooks.
class NestSpeechSync : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The last state refresh succeeded.
        std::function<bool()> online;
        std::function<std::optional<NestLogin>()> login;
        std::function<const NestSnapshot *()> state;
        // The signed-in account's store.
        std::function<PetStore *()> store;
    };

    static inline const QString path = QStringLiteral("/api/nest/speech");
    static constexpr qint64 ceiling = 4096;
    static inline const QString waitingForService = QStringLiteral("小窝服务更新后即可携带语录。");
    static inline const QString syncing = QStringLiteral("正在同步做客语录设置…");
    static inline const QString enabledText = QStringLiteral("已开启：下一次做客会携带主人语录。");
    static inline const QString disabledText = QStringLiteral("已关闭携带，正在做客的语录也已撤回。");
    static inline const QString failedText = QStringLiteral("暂未同步成功，连接恢复后会重试；请先不要让宠物出门。");

    explicit NestSpeechSync(Hooks hooks, QObject *parent = nullptr);

    // Sends the setting the speech settings give when it differs from the one last handed to a send.
    void sync();
    // The latest send; each one waits for the one before it.
    const SharedTask &task() const { return m_task; }
    // Ends once the latest send has ended.
    Task<> wait() const { return m_task.wait(); }
    // Logout or a change of account: the sends still queued do nothing more; what the service accepted
    // is kept.
    void clear();

    // The setting the speech settings give now: none without a store.
    std::optional<NestTravelSpeech> current() const;
    const std::optional<NestTravelSpeech> &synced() const { return m_synced; }
    const std::optional<NestTravelSpeech> &confirmed() const { return m_confirmed; }

signals:
    // A send got its answer or failed.
    void sendFinished(bool accepted);

private:
    struct Send {
        QPointer<PetStore> store;
        SharedTask previous;
        NestLogin login;
        QString accountID;
        NestTravelSpeech desired;
        CancelToken cancel;
    };

    static Task<> send(QPointer<NestSpeechSync> self, Send send);
    bool sameLogin(const Send &send) const;

    Hooks m_hooks;
    SharedTask m_task;
    CancelToken m_cancel;
    std::optional<NestTravelSpeech> m_synced;
    std::optional<NestTravelSpeech> m_confirmed;
};

} // namespace pebbo

#pragma once

#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"
#include "core/nest_travel_speech.h"
#include "nest-desktop/nest_login.h"
#include "platform/screen_space.h"
#include "platform/task.h"

#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pebbo {

class FloatingPanel;
class NestVisitInvitation;
class PanelPlacement;

// Friends' visits on this desktop: the invitation cards, the invitations put off, the answers in flight,
// and the reconciliation of every applied account state. The application owns one; it reaches the
// application's state only through the hooks, and its answer task holds itself weakly.
class NestDesktopVisits : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The signed-in login; none when signed out.
        std::function<std::optional<NestLogin>()> login;
        // The applied account state; none before the first.
        std::function<const NestSnapshot *()> state;
        std::function<const NestPreferences *()> preferences;
        // Quiet mode now (the card's note); false without a store.
        std::function<bool()> quiet;
        // Whether the pet's pack is being loaded (a load or an outfit change runs).
        std::function<bool(const QString &petID)> isLoading;
        // Ends once the pet's running outfit sync, if any, has ended.
        std::function<Task<>(QString petID)> waitForOutfitSync;
        // Starts the travel-phrase sync when the setting changed.
        std::function<void()> syncSpeech;
        // Ends once the latest travel-phrase sync has ended.
        std::function<Task<>()> waitForSpeechSync;
        // The setting the service last accepted, and the one the speech settings give now (none
        // without a store).
        std::function<std::optional<NestTravelSpeech>()> confirmedSpeech;
        std::function<std::optional<NestTravelSpeech>()> currentSpeech;
        // Ends once a running state refresh has been applied or has failed.
        std::function<Task<>()> waitForRefresh;
        std::function<void()> refreshState;
        // A message to the hub page.
        std::function<void(const QString &name, const QJsonValue &payload)> send;
        std::function<void()> savePreferences;
        // An own pet leaves the desktop to make room for one coming home: its load is cancelled and
        // its desktop pet closed and dropped.
        std::function<void(const QString &petID)> evict;
        // The screens; the application's own when empty.
        std::function<ScreenSpace()> screens;
    };

    static constexpr qint64 answerCeiling = 65536;
    static inline const QString loadingNotice = QStringLiteral("先等宠物换好衣服，再让它去朋友家吧。");
    static inline const QString failureMessage = QStringLiteral("这次邀请未能处理");
    static inline const QString failureFallback = QStringLiteral("请检查网络，稍后重试。");
    static inline const QString failureButton = QStringLiteral("知道了");

    explicit NestDesktopVisits(Hooks hooks, QObject *parent = nullptr);
    ~NestDesktopVisits() override;

    // One applied account state (online or offline): cards opened and closed, and, online, the desktop
    // list and visit bookkeeping of `preferences` brought up to date and saved. `currentGuests` are the
    // pets the application counts as guests now; `now` is Unix seconds.
    void reconcile(const NestSnapshot &snapshot, bool offline, NestPreferences &preferences,
                   const QSet<QString> &currentGuests, double now);
    // Shows the card of a waiting invitation below those open.
    void showInvitation(const NestVisitRecord &visit);
    // Answers an invitation: the request runs as a task; a second answer for the visit meanwhile does
    // nothing.
    void respond(const QString &visitID, bool accept);
    // Closes the card without an answer: the next state shows it again while the invitation waits.
    void closePanel(const QString &visitID);
    // Logout or a change of account: every card closes; nothing is put off or in flight any more.
    void clear();

    QStringList openIDs() const;
    bool hasPanels() const { return !m_cards.empty(); }
    FloatingPanel *panel(const QString &visitID) const;
    NestVisitInvitation *card(const QString &visitID) const;
    // Where the card's panel stands, y up.
    std::optional<QRectF> panelFrame(const QString &visitID) const;
    const QSet<QString> &dismissedInvitations() const { return m_dismissed; }
    const QSet<QString> &visitRequests() const { return m_requests; }

signals:
    // An answer's task ended, however it ended.
    void answerFinished(const QString &visitID);

private:
    struct Answer {
        QString visitID;
        QList<NestPetRecord> pets;
        bool accept = false;
        NestLogin login;
        QString accountID;
        QMap<QString, QString> outfits;
    };
    struct Card;

    static Task<> answer(QPointer<NestDesktopVisits> self, Answer answer);
    bool sameLogin(const Answer &answer) const;
    bool sameToken(const Answer &answer) const;
    void succeeded(const Answer &answer);
    void failed(const Answer &answer, const std::optional<QString> &text);
    void putOff(const QString &visitID);

    Hooks m_hooks;
    std::map<QString, std::unique_ptr<Card>> m_cards;
    QSet<QString> m_dismissed;
    QSet<QString> m_requests;
};

} // namespace pebbo

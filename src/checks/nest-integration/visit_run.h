#pragma once

#include "checks/nest-integration/visit_rules.h"
#include "checks/nest/nest_run_frame.h"
#include "platform/task.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;

// The visit run, against two service accounts the fixture names: the host befriends the owner and asks
// its two pets over; the owner dresses them, shares a travel phrase and accepts on the desktop card (also
// in quiet mode); on the host's desktop the guests carry only the owner's phrase and outfits, play with
// the host's own pets, stay hidden when hidden and leave while offline; they come home with a letter,
// which the owner collects; a pet off the desktop keeps its letter in the application; a break in quiet
// mode never opens the break card. The result is "visit-checks.json".
class VisitRun {
public:
    static void start(NestAppDelegate &delegate);

private:
    explicit VisitRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<VisitRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    Task<> befriendAndInvite();
    Task<> invitation();
    Task<> guests();
    Task<> returns();
    Task<> breakInQuietMode();
    void finish();

    bool alive() const { return m_frame.delegate() != nullptr; }
    NestAppDelegate &delegate() const { return *m_frame.delegate(); }
    // Stops the run early once the application has gone.
    void requireAlive() const;

    Task<QJsonObject> request(QString path, std::optional<QJsonObject> body, QString token);
    Task<> login(QString token);
    Task<> settled();
    // Waits while the condition holds, sleeping 0.1 s per look, at most `attempts` looks.
    Task<> waitWhile(std::function<bool()> condition, int attempts);
    Task<> refreshAndSettle();

    NestDesktopPet *pet(const QString &id) const;
    bool shows(const QString &id) const { return pet(id) != nullptr; }
    bool wears(const QString &id) const;
    bool hubHidden() const;
    QStringList desktopIDs() const;
    void setPhrases(const QString &phrase, std::optional<bool> share);

    NestRunFrame m_frame;
    VisitRules::Fixture m_fixture;
    QString m_ownerID;
    QString m_firstVisit;
    QString m_secondVisit;
};

} // namespace pebbo

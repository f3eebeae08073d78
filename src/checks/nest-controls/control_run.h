#pragma once

#include "checks/nest/nest_run_frame.h"
#include "platform/menu_model.h"
#include "platform/task.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;

// The control run, against two service accounts the fixture names: the administrator's test pets stay
// apart from owned pets and reachable only through the testing page; each pet's size is set alone by
// the page's slider, the pet menu and the size call, stays within its range, survives an outfit change
// and a reopen and is saved; offline, the test pets leave the desktop; the owner sees none of it and
// keeps its own sizes and pets. The result is "control-checks.json".
class ControlRun {
public:
    static inline const QString sizeMenuTitle = QStringLiteral("宠物大小");
    static inline const QString largeSizeTitle = QStringLiteral("大 · 130%");
    static inline const QString testingHeading = QStringLiteral("宠物测试");
    static inline const QString unknownPet = QStringLiteral("not-authorized");
    static inline const QString stripe = QStringLiteral("stripe");

    // The fixture's accounts and pets; `invalid` for any other shape.
    struct Fixture {
        QString adminToken;
        QString ownerToken;
        QStringList pets;
        static Fixture from(const QJsonObject &object);
    };

    // The pet menu's "大 · 130%" item under "宠物大小"; none when the menu lacks either or the item has
    // no action.
    static std::optional<MenuItem> largeSizeItem(const MenuModel &menu);
    // The drawn width at the slider's size against the width at the default, within 0.01 of 0.55.
    static bool drawnAtSliderSize(double size, double width, double widthBefore);

    static void start(NestAppDelegate &delegate);

private:
    explicit ControlRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<ControlRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    Task<> testPets();
    Task<> sizeControls();
    Task<> offlineAndReopen();
    Task<> ownersView();
    void finish();
    bool alive() const { return m_frame.delegate() != nullptr; }
    NestAppDelegate &delegate() const { return *m_frame.delegate(); }
    QPointer<NestAppDelegate> pointer() const;

    Task<> login(QString token);
    Task<> signOutAndIn(QString token);
    // Waits while the condition does not hold, sleeping 0.1 s per look, at most `attempts` looks.
    Task<> waitWhile(std::function<bool()> condition, int attempts);
    double sizeOf(const QString &petID) const;
    QString first() const { return m_fixture.pets.at(0); }
    QString second() const { return m_fixture.pets.at(1); }

    NestRunFrame m_frame;
    Fixture m_fixture;
    QPointer<NestDesktopPet> m_first;
    QPointer<NestDesktopPet> m_second;
};

} // namespace pebbo

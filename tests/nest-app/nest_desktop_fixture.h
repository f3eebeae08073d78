#pragma once

#include "nest_app_fixture.h"
#include "nest_desktop_service.h"

#include "nest-desktop/nest_desktop_pet.h"
#include "store/pet_store_clock.h"

#include <QJsonObject>

#include <memory>

namespace pebbo::testing {

// One screen of 1440 by 900 points; its visible frame is (0, 40, 1440, 835) y-up, below a 25-point bar
// and above a 40-point dock.
ScreenSpace deskScreen();

// A NestAppDelegate launched offscreen against the development service in this process, signed in as
// "小满" with the dogs 豆豆 and 花卷 and the cat 团子 (packs "bean" and "mochi"). Its stores and pets
// run on a manual clock; the pets' frame clock is stepped by hand, so no pet moves by itself.
class NestDesktopFixture : public NestAppFixture {
protected:
    NestDesktopFixture();
    ~NestDesktopFixture() override;

    // Starts the service (file downloads spread over `pace` seconds each) and launches signed in.
    void start(double pace = 0, LaunchOptions options = {});
    // One state refresh, waited for.
    void refresh();
    // Until no load runs and no refresh waits.
    bool settle(int milliseconds = 15000);
    // Switches the pet on and waits until its load ended.
    void show(const QString &petID);

    // The requests the service logged with this method and path.
    int logged(const QString &method, const QString &path) const;
    QString desktopFile() const;
    NestPreferences savedPreferences() const;
    // Notify texts sent so far.
    QStringList notices() const;
    NestDesktopPet *pet(const QString &id) const { return delegate->pet(id); }

    // Further pack folders the service serves; set before start().
    QStringList extraPacks;
    std::unique_ptr<NestDesktopService> service;
    std::shared_ptr<ManualStoreClock> clock;
    QPair<QString, QString> owner;
    QString bean;
    QString roll;
    QString mochi;
    int refreshes = 0;
};

} // namespace pebbo::testing

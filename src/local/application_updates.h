#pragma once

#include "local/updater.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace pebbo {

class Bundle;
class PetStore;

// The local edition's side of application updates: the user's "check for updates" command and the
// updater's reports, which become the store's texts on the settings page.
class ApplicationUpdates : public QObject, public UpdaterDelegate {
    Q_OBJECT
public:
    static const QString notConnectedMessage;
    static const QString connectedMessage;
    static const QString previewMessage;
    static const QString checkingMessage;
    static const QString upToDateMessage;
    static const QString failedMessage;
    static QString foundMessage(const QString &displayVersion);

    ApplicationUpdates(PetStore *store, QObject *parent = nullptr);

    // Creates the updater when the run and the bundle allow it: not in a check run, not in a local
    // preview build, and only with a secure feed address and a public key. Automatic checks and
    // downloads stay off; nothing is checked until the user asks.
    void setUp(const Bundle &bundle, bool checkRun, BoundedHTTPS::Transfer transfer = {});
    Updater *updater() const { return m_updater.get(); }

    // The update command of the status menu and the settings page. `showWindow` brings the companion
    // window forward.
    void check(const std::function<void()> &showWindow);

    void updaterDidFindValidUpdate(const UpdateItem &item) override;
    void updaterDidAbort(const UpdaterError &error) override;
    void updaterDidNotFindUpdate() override;
    void updaterDidFinishUpdateCycle(const std::optional<UpdaterError> &error) override;
    bool updaterShouldPromptForPermissionToCheckAutomatically() override { return false; }

private:
    QPointer<PetStore> m_store;
    std::unique_ptr<Updater> m_updater;
};

} // namespace pebbo

#pragma once

#include "local/updater.h"

#include <memory>

namespace pebbo {

class Bundle;

// The nest edition's application updates: the local edition's check-only updater, made when the
// bundle names a secure feed and a key, reporting what it found in an alert with the local texts.
class NestUpdates : public QObject, public UpdaterDelegate {
    Q_OBJECT
public:
    // Nothing when the bundle configures no feed.
    static std::unique_ptr<NestUpdates> make(const Bundle &bundle, BoundedHTTPS::Transfer transfer = {});

    Updater *updater() const { return m_updater.get(); }
    // Starts the updater and asks it for one check.
    void check();

    void updaterDidFindValidUpdate(const UpdateItem &item) override;
    void updaterDidAbort(const UpdaterError &error) override;
    void updaterDidNotFindUpdate() override;
    void updaterDidFinishUpdateCycle(const std::optional<UpdaterError> &) override {}
    bool updaterShouldPromptForPermissionToCheckAutomatically() override { return false; }

private:
    NestUpdates() = default;
    void tell(const QString &text);

    std::unique_ptr<Updater> m_updater;
};

} // namespace pebbo

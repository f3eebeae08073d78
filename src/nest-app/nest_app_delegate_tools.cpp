// NestAppDelegate: the preview tools, the local plaza demo and the gait review. They reach the
// delegate only through the hooks made here.
#include "nest-app/nest_app_delegate.h"

#include "nest-app/nest_hub.h"
#include "platform/bundle.h"
#include "platform/web_view.h"
#include "tools/local_gait_controller.h"
#include "tools/local_plaza_controller.h"

#include <QMainWindow>

namespace pebbo {

std::unique_ptr<LocalPlazaController> NestAppDelegate::makeLocalPlaza()
{
    // Every hook checks the QPointer first, so a controller that outlives the delegate gets empty
    // answers and no-ops.
    const QPointer<NestAppDelegate> self(this);
    LocalPlazaController::Hooks hooks;
    hooks.hubWindowVisible = [self] { return self && self->window() && self->window()->isVisible(); };
    hooks.hubView = [self]() -> QWidget * {
        // Null whenever the hub, its web view or that view's widget is missing.
        return self && self->m_hub && self->m_hub->web() ? self->m_hub->web()->widget() : nullptr;
    };
    hooks.savePreferences = [self] {
        if (self)
            self->savePreferences();
    };
    hooks.send = [self](const QString &name, const QJsonValue &value) {
        if (self)
            self->send(name, value);
    };
    hooks.sendStatus = [self] {
        if (self)
            self->sendStatus();
    };
    hooks.desktopPets = [self] { return self ? self->m_pets.values() : QList<NestDesktopPet *>(); };
    hooks.savedOutfit = [self](const QString &petID) -> std::optional<QString> {
        // Returns nullopt, not an empty outfit, when the pet has no saved preference.
        if (!self || !self->m_preferences.pets.contains(petID))
            return std::nullopt;
        return self->m_preferences.pets.value(petID).outfit;
    };
    hooks.wear = [self](const QString &petID, const QString &outfit) {
        if (self)
            self->wear(petID, outfit);
    };
    hooks.cancelFetch = [self](const QString &petID) {
        if (self)
            self->cancelFetch(petID);
    };
    hooks.dataFolder = [self] { return self ? self->m_root : QString(); };

    const Bundle &bundle = Bundle::main();
    LocalPlazaController::Options options;
    // The resources path is set only when the bundle has a root; otherwise the option keeps its
    // default.
    if (!bundle.root().isEmpty())
        options.resources = bundle.resourcesPath();
    // PreviewPython is used only when the bundle holds it as a string.
    if (bundle.value(QStringLiteral("PreviewPython")).isString())
        options.python = bundle.string(QStringLiteral("PreviewPython"));
    return std::make_unique<LocalPlazaController>(std::move(hooks), std::move(options));
}

std::unique_ptr<LocalGaitController> NestAppDelegate::makeGaitReview()
{
    LocalGaitController::Options options;
    if (!Bundle::main().root().isEmpty())
        options.resources = Bundle::main().resourcesPath();
    // The gait review receives the process's command-line arguments unchanged.
    options.arguments = m_environment.arguments;
    return std::make_unique<LocalGaitController>(std::move(options));
}

void NestAppDelegate::dropPreviewTools()
{
    // Each controller's cleanup runs before it is destroyed. A controller already gone is skipped,
    // so a second call does nothing.
    if (m_localPlaza) {
        m_localPlaza->cleanup();
        m_localPlaza.reset();
    }
    if (m_gaitReview) {
        m_gaitReview->cleanup();
        m_gaitReview.reset();
    }
}

} // namespace pebbo

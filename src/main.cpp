#include "checks/local/local_check_runs.h"
#include "checks/nest/nest_check_runs.h"
#include "fetch/fetch_preview_delegate.h"
#include "local/app_delegate.h"
#include "local/pebbo_application.h"
#include "nest-app/nest_app_delegate.h"
#include "platform/bundle.h"
#include "platform/termination.h"

#include <QApplication>
#include <QTimer>

#include <memory>

namespace pebbo {

namespace {

std::unique_ptr<ApplicationDelegate> makeDelegate(Edition edition)
{
    switch (edition) {
    case Edition::fetchPreview:
        return std::make_unique<FetchPreviewDelegate>();
    case Edition::nest:
        return std::make_unique<NestAppDelegate>();
    case Edition::local:
        break;
    }
    return std::make_unique<AppDelegate>();
}

} // namespace

int PebboApplication::main(int argc, char **argv)
{
    // The pets place their own windows, which only X11 allows; Wayland sessions run us on XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // The hub's web engine shares its contexts with the application's; it must be asked before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pebbo"));
    // Closing the companion window leaves the pets on the desktop.
    QApplication::setQuitOnLastWindowClosed(false);
    Termination::installSignalHandlers();
    installLocalCheckRuns();
    installNestCheckRuns();

    // The only owning reference to the delegate lives here, for as long as the event loop runs.
    const std::unique_ptr<ApplicationDelegate> delegate = makeDelegate(chooseEdition(Bundle::main()));
    QTimer::singleShot(0, delegate.get(), [d = delegate.get()] { d->applicationDidFinishLaunching(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, delegate.get(),
                     [d = delegate.get()] { d->applicationWillTerminate(); });
    return application.exec();
}

} // namespace pebbo

int main(int argc, char **argv)
{
    return pebbo::PebboApplication::main(argc, argv);
}

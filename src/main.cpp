#include "checks/local/local_check_runs.h"
#include "checks/nest-controls/nest_control_runs.h"
#include "checks/nest-integration/nest_integration_runs.h"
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

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

QtMessageHandler messageHandlerBeforeLaunch = nullptr;

// Without X11 GL the web engine's start-up context fails, as it should here; every other message passes.
void dropExpectedContextFailure(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("Cannot create platform OpenGL context")))
        return;
    messageHandlerBeforeLaunch(type, context, message);
}

} // namespace

int PebboApplication::main(int argc, char **argv)
{
    // The pets place their own windows, which only X11 allows; Wayland sessions run us on XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Linking the hub's web engine registers a start-up routine that makes an OpenGL context as soon as
    // the application object exists, which loads the GL driver (with mesa: LLVM, some 60 MB resident).
    // Only the nest edition shows web pages; the others paint with the raster engine and run without X11
    // GL. Both choices must be made before the application object exists.
    const Edition edition = chooseEdition(Bundle::main());
#if defined(__GLIBC__)
    // A pet's frames are images of some 590 KB made and dropped as actions change. glibc raises its
    // threshold for giving such blocks their own mapping to the largest block freed so far (the start-up
    // art check frees one of 4 MB, a nest pack's decoding sheets of tens of MB), after which they come
    // from the heap and stay resident as free heap once dropped. A fixed threshold returns each to the
    // system when it is freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    const bool rasterOnly = edition != Edition::nest && qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION");
    if (edition == Edition::nest) {
        // The hub's web engine shares its contexts with the application's.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    } else if (rasterOnly) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        messageHandlerBeforeLaunch = qInstallMessageHandler(dropExpectedContextFailure);
    }
    QApplication application(argc, argv);
    if (rasterOnly) {
        // The platform has settled on it; programs we start get the user's environment.
        qunsetenv("QT_XCB_GL_INTEGRATION");
        qInstallMessageHandler(messageHandlerBeforeLaunch);
    }
    QApplication::setApplicationName(QStringLiteral("Pebbo"));
    // Closing the companion window leaves the pets on the desktop.
    QApplication::setQuitOnLastWindowClosed(false);
    Termination::installSignalHandlers();
    installLocalCheckRuns();
    installNestControlRuns();
    installNestIntegrationRuns();
    installNestCheckRuns();

    // The only owning reference to the delegate lives here, for as long as the event loop runs.
    const std::unique_ptr<ApplicationDelegate> delegate = makeDelegate(edition);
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

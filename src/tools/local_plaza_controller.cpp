/*
 * Runs a local plaza site from the app: it launches a Python server as a child process, waits for
 * one JSON line on standard output announcing a loopback URL, and then opens an embedded main page
 * over a viewport of the hub view and, on request, one guest page, as LocalPlazaWindow objects it
 * owns. Hooks supply the hub view, data folder, desktop pets and messaging, and each is optional.
 * m_wantsMain records whether a main page is wanted, so a page whose close is still finishing is
 * replaced once closed() runs. A failed or silent launch, closing the hub window, or closing the
 * last page leads to cleanup, which disposes every page, stops the server and forgets its URL. Pet
 * transitions reported by pages are collected and rewritten as a JSON file in the data folder.
 */
#include "tools/local_plaza_controller.h"

#include "core/json_coding.h"
#include "fetch/fetch_art.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "platform/floating_panel.h"
#include "store/private_file.h"
#include "tools/local_plaza_window.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

#include <cmath>
#include <utility>

namespace pebbo {

namespace {

// How long a terminated server may take to end before it is killed, and then to be reaped.
constexpr int terminateWaitMs = 1500;
constexpr int killWaitMs = 1000;

// Only JSON numbers pass; a missing key, a string or null gives no value.
std::optional<double> number(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

} // namespace

LocalPlazaController::LocalPlazaController(Hooks hooks, Options options, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_options(std::move(options))
{
    // The hub view is looked up once, here; the filter watches its top-level window for closing.
    if (QWidget *view = hubView()) {
        m_hubWindow = view->window();
        m_hubWindow->installEventFilter(this);
    }
}

LocalPlazaController::~LocalPlazaController()
{
    // The filter is removed before cleanup so a close arriving during teardown is not handled.
    if (m_hubWindow)
        m_hubWindow->removeEventFilter(this);
    cleanup();
}

QWidget *LocalPlazaController::hubView() const
{
    // Every hook is optional: a missing one yields no view, sends nothing, or skips the status
    // update.
    return m_hooks.hubView ? m_hooks.hubView() : nullptr;
}

void LocalPlazaController::send(const QString &name, const QJsonValue &value) const
{
    if (m_hooks.send)
        m_hooks.send(name, value);
}

void LocalPlazaController::sendStatus() const
{
    if (m_hooks.sendStatus)
        m_hooks.sendStatus();
}

bool LocalPlazaController::eventFilter(QObject *watched, QEvent *event)
{
    // The hub window is about to close (its own handler may only hide it).
    if (watched == m_hubWindow && event->type() == QEvent::Close) {
        // The event is still passed on, so the hub window's own close handling runs after the main
        // page is closed.
        closeMain();
        send(QStringLiteral("openPage"), QStringLiteral("home"));
    }
    return QObject::eventFilter(watched, event);
}

// ---- Opening ----

void LocalPlazaController::open(const QJsonObject &viewport)
{
    QWidget *view = hubView();
    // Nothing opens while the hub window is hidden or its visibility hook is missing.
    if (!view || !m_hooks.hubWindowVisible || !m_hooks.hubWindowVisible())
        return;
    const auto x = number(viewport, QStringLiteral("x"));
    const auto y = number(viewport, QStringLiteral("y"));
    const auto width = number(viewport, QStringLiteral("width"));
    const auto height = number(viewport, QStringLiteral("height"));
    // All four keys must be present as finite numbers, with a non-negative origin and a positive
    // size.
    if (!x || !y || !width || !height)
        return;
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*width) || !std::isfinite(*height))
        return;
    if (*x < 0 || *y < 0 || *width <= 0 || *height <= 0)
        return;
    // One pixel of slack allows fractional edges: in an 800-wide view, x 100 with width 700.5 ends
    // at 800.5 and is accepted, while width 702 is refused.
    if (*x + *width > view->width() + 1 || *y + *height > view->height() + 1)
        return;
    m_viewport = QRectF(*x, *y, *width, *height);
    m_wantsMain = true;
    open();
}

void LocalPlazaController::open()
{
    // Only opens while a main page is wanted; closeMain and cleanup clear that wish.
    if (!m_wantsMain)
        return;
    if (LocalPlazaWindow *main = mainView()) {
        // A closing main page is replaced once its close completes.
        if (!main->closing())
            main->show();
        return;
    }
    // Once the URL is known the main page is created with embedded=1 added to it.
    if (m_url) {
        m_windows.push_back(std::make_unique<LocalPlazaWindow>(
            this, withQueryItem(*m_url, QStringLiteral("embedded"), QStringLiteral("1")), false));
        return;
    }
    // Without a URL, a new server starts only if none is running; a running one opens the page
    // through receive when it announces.
    if (!m_process)
        launch();
}

void LocalPlazaController::openGuest()
{
    // A guest page needs an announced URL, and there is at most one; a second request brings the
    // existing one forward.
    if (!m_url)
        return;
    if (LocalPlazaWindow *guest = guestWindow()) {
        guest->bringForward();
        return;
    }
    m_windows.push_back(
        std::make_unique<LocalPlazaWindow>(this, withQueryItem(*m_url, QStringLiteral("guest"), QStringLiteral("1")), true));
}

QUrl LocalPlazaController::withQueryItem(const QUrl &address, const QString &key, const QString &value)
{
    QUrl result = address;
    QUrlQuery query(result);
    query.addQueryItem(key, value);
    result.setQuery(query);
    return result;
}

// ---- The server process ----

void LocalPlazaController::launch()
{
    const QString data = m_hooks.dataFolder ? m_hooks.dataFolder() : QString();
    // Nothing launches without a resource folder, a Python program and a data folder.
    if (m_options.resources.isEmpty() || !m_options.python || data.isEmpty())
        return;
    // Preferences are saved before the server is started with the preferences path in the data
    // folder.
    if (m_hooks.savePreferences)
        m_hooks.savePreferences();

    const QDir resources(m_options.resources);
    auto process = std::make_shared<QProcess>();
    process->setProgram(*m_options.python);
    process->setArguments({resources.filePath(serverScript), QStringLiteral("--root"), resources.filePath(siteFolder),
                           QStringLiteral("--preferences"), QDir(data).filePath(outfitsFileName),
                           QStringLiteral("--desktop"), data});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PYTHONDONTWRITEBYTECODE stops Python writing bytecode caches next to the script in the
    // resource folder; standard error is discarded.
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_options.resources);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setReadChannel(QProcess::StandardOutput);
    // Kept as a shared pointer so the time-out below can hold its own copy and tell whether this
    // launch is still current.
    m_process = process;

    QProcess *raw = process.get();
    connect(raw, &QProcess::readyReadStandardOutput, this, [this, raw] {
        // Output from a process that is no longer current is ignored.
        if (m_process.get() == raw)
            receive(raw->readAllStandardOutput());
    });
    connect(raw, &QProcess::errorOccurred, this, [this, raw](QProcess::ProcessError error) {
        // Only a failure to start is handled here; a server that exits before announcing is left
        // to the time-out.
        if (error == QProcess::FailedToStart)
            launchFailed(raw);
    });
    // Armed before the start, so the time-out also covers a launch that fails at once. It holds the
    // process it was started for: a later server is not this one's business.
    const QPointer<LocalPlazaController> self(this);
    QTimer::singleShot(m_options.announceTimeoutMs, this, [self, process] {
        if (self)
            self->timedOut(process);
    });
    process->start();
    emit launched();
}

void LocalPlazaController::launchFailed(QProcess *process)
{
    // A stale process's failure is ignored, so it cannot tear down a newer launch.
    if (m_process.get() != process)
        return;
    cleanup();
    send(QStringLiteral("notify"), launchFailure);
}

void LocalPlazaController::timedOut(const std::shared_ptr<QProcess> &process)
{
    // The time-out does nothing once the URL is known or a different launch has taken over.
    if (m_process != process || m_url)
        return;
    cleanup();
    send(QStringLiteral("notify"), announceTimeout);
}

void LocalPlazaController::receive(const QByteArray &chunk)
{
    // Output is ignored once the URL is known, when no server is running, or when no main page is
    // wanted any more.
    if (m_url || !m_process || m_process->state() != QProcess::Running || !m_wantsMain)
        return;
    m_buffer.append(chunk);
    // Past the limit the output is no longer examined; the time-out ends the attempt.
    if (m_buffer.size() > announcementLimit || !m_buffer.contains('\n'))
        return;
    // The whole buffer is parsed each time a chunk arrives after a newline, so any text before the
    // JSON object makes every later parse fail and the time-out ends the attempt.
    if (const std::optional<QUrl> address = acceptedAnnouncement(m_buffer)) {
        m_url = address;
        open();
    }
}

std::optional<QUrl> LocalPlazaController::acceptedAnnouncement(const QByteArray &output)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject announcement = document.object();
    // Every value in the announcement must be a string; one number or nested object rejects it.
    for (auto it = announcement.begin(); it != announcement.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
    }
    const QString text = announcement.value(QStringLiteral("url")).toString();
    // The host is compared as written: an address parser would turn "127.1" into "127.0.0.1".
    static const QRegularExpression loopback(QStringLiteral(R"(\Ahttp://127\.0\.0\.1:([0-9]{1,5})(?:[/?#].*)?\z)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = loopback.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(1).toInt();
    // Strict parsing must also agree on scheme, host and port, so the URL used is exactly the text
    // announced.
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("http") || address.host() != QLatin1String("127.0.0.1")
        || port < 1 || port > 65535 || address.port() != port)
        return std::nullopt;
    return address;
}

void LocalPlazaController::stopProcess()
{
    // The process is detached before stopping, so handlers and time-outs that compare with
    // m_process already see it as stale.
    const std::shared_ptr<QProcess> process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    disconnect(process.get(), nullptr, this, nullptr);
    // Stopping can block the caller for up to 2.5 s: 1.5 s after terminate, then 1 s after kill.
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(terminateWaitMs)) {
            process->kill();
            process->waitForFinished(killWaitMs);
        }
    }
}

// ---- Closing ----

void LocalPlazaController::closed(LocalPlazaWindow *window)
{
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it->get() == window) {
            // The page is still on the stack of its own callback. Parented, so that a controller that
            // goes before the event loop comes round still takes the page and its profile along.
            LocalPlazaWindow *closing = it->release();
            closing->setParent(this);
            closing->deleteLater();
            it = m_windows.erase(it);
        } else {
            ++it;
        }
    }
    // A main page still wanted is reopened, which replaces one that closed while a new open was
    // pending; otherwise closing the last page stops the server.
    if (m_wantsMain)
        open();
    else if (m_windows.empty())
        cleanup();
    sendStatus();
}

void LocalPlazaController::closeMain()
{
    m_wantsMain = false;
    // The main page closes asynchronously and its closed() call then cleans up if no page is left;
    // an open guest page keeps the server running.
    if (LocalPlazaWindow *main = mainView())
        main->close();
    else if (m_windows.empty())
        cleanup();
}

void LocalPlazaController::cleanup()
{
    m_wantsMain = false;
    // The list is emptied first, so anything a page's cleanup reaches through the controller no
    // longer finds the pages listed.
    std::vector<std::unique_ptr<LocalPlazaWindow>> windows = std::exchange(m_windows, {});
    for (const auto &window : windows)
        window->cleanup();
    for (auto &window : windows) {
        LocalPlazaWindow *closing = window.release();
        // Parented before deferred deletion, as in closed(), so the pages go with the controller
        // if it is destroyed first.
        closing->setParent(this);
        closing->deleteLater();
    }
    stopProcess();
    // The URL and buffered output are forgotten, so the next open launches a fresh server.
    m_url.reset();
    m_buffer.clear();
}

// ---- Pages ----

QList<LocalPlazaWindow *> LocalPlazaController::windows() const
{
    QList<LocalPlazaWindow *> list;
    for (const auto &window : m_windows)
        list.append(window.get());
    return list;
}

LocalPlazaWindow *LocalPlazaController::mainView() const
{
    // The first non-guest page is the main one; open() creates a main page only when this finds
    // none.
    for (const auto &window : m_windows) {
        if (!window->guest())
            return window.get();
    }
    return nullptr;
}

LocalPlazaWindow *LocalPlazaController::guestWindow() const
{
    for (const auto &window : m_windows) {
        if (window->guest())
            return window.get();
    }
    return nullptr;
}

NestDesktopPet *LocalPlazaController::pet(const QString &key) const
{
    if (!m_hooks.desktopPets)
        return nullptr;
    // "dusto" selects that character; any other key selects the pebbo character.
    const FetchCharacter wanted = key == QLatin1String("dusto") ? FetchCharacter::dusto : FetchCharacter::pebbo;
    // The first desktop pet drawn as the wanted character wins, and null entries are skipped.
    for (NestDesktopPet *candidate : m_hooks.desktopPets()) {
        if (candidate && FetchArt::character(candidate->pack()) == wanted)
            return candidate;
    }
    return nullptr;
}

bool LocalPlazaController::showsPet(const NestDesktopPet *pet) const
{
    // Checked by pointer identity against the pets the hook currently lists.
    return pet && m_hooks.desktopPets && m_hooks.desktopPets().contains(pet);
}

bool LocalPlazaController::holdsInRoom(const QString &petID) const
{
    // A pet counts as held when any page is in the room with that pet suspended.
    for (const auto &window : m_windows) {
        if (window->inRoom() && window->suspended() && window->suspended()->id() == petID)
            return true;
    }
    return false;
}

bool LocalPlazaController::validOutfit(const QString &pet, const QString &outfit) const
{
    const QString path = QDir(QDir(m_options.resources).filePath(siteFolder)).filePath(QStringLiteral("catalog.json"));
    // The catalog is read afresh on every check with a size limit; without bytes the outfit is
    // invalid.
    const std::optional<QByteArray> bytes = PrivateFile::read(path, catalogByteLimit);
    if (!bytes)
        return false;
    const QJsonDocument catalog = QJsonDocument::fromJson(*bytes);
    const QJsonValue pets = catalog.object().value(QStringLiteral("pets"));
    const QJsonValue entry = pets.toObject().value(pet);
    const QJsonValue outfits = entry.toObject().value(QStringLiteral("outfits"));
    // The outfit must be an object at pets, then the pet, then outfits, then the outfit in a
    // catalog that parsed as an object; malformed JSON gives an empty document and fails here.
    return catalog.isObject() && pets.isObject() && entry.isObject() && outfits.isObject()
        && outfits.toObject().value(outfit).isObject();
}

void LocalPlazaController::record(const LocalPlazaWindow &window)
{
    NestDesktopPet *found = pet(window.petKey());
    const NestDesktopPet *suspended = window.suspended();
    QJsonObject entry;
    entry.insert(QStringLiteral("pet"), window.petKey());
    entry.insert(QStringLiteral("joined"), window.inRoom());
    entry.insert(QStringLiteral("desktopVisible"),
                 suspended ? suspended->panel()->isVisible() : found && found->panel()->isVisible());
    // Restored counts as true while in the room, or when the desktop pet's panel is back at the
    // frame the page remembered.
    entry.insert(QStringLiteral("restored"), window.inRoom() || (found && found->panelFrame() == window.oldFrame()));
    m_records.append(entry);
    // Every record is kept in memory and the whole list is rewritten after each one.
    writeTransitions();
}

void LocalPlazaController::writeTransitions() const
{
    const QString data = m_hooks.dataFolder ? m_hooks.dataFolder() : QString();
    // Without a data folder nothing is written, though the records are kept.
    if (data.isEmpty())
        return;
    QJsonObject document;
    document.insert(testDataMarkerKey, true);
    document.insert(QStringLiteral("sameApplication"), true);
    document.insert(QStringLiteral("embeddedMain"), true);
    document.insert(QStringLiteral("transitions"), m_records);
    // A failed write leaves the records in memory for the next one.
    QFile file(QDir(data).filePath(transitionsFileName));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(prettyJson(document));
}

} // namespace pebbo

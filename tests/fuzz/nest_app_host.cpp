/*
 * Hosts a single nest application that fuzz targets share. The constructor makes a private
 * temporary folder, preferring /dev/shm when it exists, and installs an in-memory keychain, alerts
 * that accept everything and a test bundle. It then launches the delegate and records each message
 * the delegate sends to the page in m_sent. Targets post page messages through post, may sign in
 * with signInAndRefresh, and check the results with requireFilesInsideRoot and
 * requireSentMessagesReadable. reset logs out, waits for a cancelled refresh, empties the data
 * root and clears m_sent, so each input starts from the same state.
 */
#include "nest_app_host.h"

#include "fuzz_target.h"

#include "nest-app/nest_bridge.h"
#include "nest-app/nest_hub_rules.h"
#include "nest-app/nest_session.h"
#include "nest-service/nest_keychain.h"
#include "nest-service/nest_memory_keychain.h"
#include "platform/alerts.h"
#include "platform/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace pebbo::fuzz {

namespace {

// True only when path lies strictly below folder: the cleaned folder plus a slash must prefix it.
// So "/a/bc" is not inside "/a/b", and a folder is not inside itself. path is not cleaned here, so
// callers pass cleaned paths.
bool inside(const QString &path, const QString &folder)
{
    return path.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

} // namespace

NestAppHost &NestAppHost::shared()
{
    // Never destroyed, like the application object it needs.
    static NestAppHost *host = new NestAppHost();
    return *host;
}

NestAppHost::NestAppHost()
    : m_folder(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/pebbo-fuzz-nest-XXXXXX")
                                                         : QDir::tempPath() + QStringLiteral("/pebbo-fuzz-nest-XXXXXX"))
{
    if (!m_folder.isValid())
        fail("no folder for the nest application");
    // The keychain store, alert script and main bundle are process-wide test hooks, set before the
    // delegate exists so that it is launched with them in place.
    NestKeychain::setStoreForTesting(std::make_shared<NestMemoryKeychain>());
    Alerts::setScript(Alerts::acceptAll());
    const QJsonObject info{
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.pebbo.PebboNest.fuzz")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.7.0")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("70")},
        {QStringLiteral("PebboSocialEnabled"), true},
        {QStringLiteral("PebboLocalPreview"), true},
        {QStringLiteral("NestServiceURL"), origin},
        {QStringLiteral("NestResourceKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
    };
    // The bundle folder sits in m_folder beside the support folder; requireFilesInsideRoot skips
    // it when it checks where files were written.
    Bundle::setMainForTesting(Bundle(m_folder.filePath(QStringLiteral("bundle")), info));
    NestAppDelegate::Environment environment;
    environment.arguments = QStringList{QStringLiteral("pebbo-pet")};
    environment.applicationSupport = m_folder.filePath(QStringLiteral("support"));
    environment.singleInstance = false;
    environment.webEngine = false;
    // An exit request from any input becomes a fuzz failure instead of ending the process.
    environment.exit = [](int) { fail("the application asked to exit"); };
    m_delegate = std::make_unique<NestAppDelegate>(environment);
    // The delegate is also the context object, so the connection lives as long as the delegate.
    // Messages are appended in the order they are sent.
    QObject::connect(m_delegate.get(), &NestAppDelegate::sent, m_delegate.get(),
                     [this](const QString &name, const QJsonValue &payload) { m_sent.append({name, payload}); });
    m_delegate->applicationDidFinishLaunching();
    // An empty root would make reset's QDir list the current directory, so launch must yield a
    // non-empty root.
    if (!m_delegate->launched() || m_delegate->root().isEmpty())
        fail("the nest application did not launch");
    // Runs the events that launch queued, so the first input does not meet them.
    pump();
}

void NestAppHost::reset()
{
    m_delegate->logout();
    // A refresh that was running ends cancelled; until it has, a new sign-in would start none.
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of up to 50 ms, failing once 10 seconds have passed without the refresh
    // ending.
    while (m_delegate->session().isRefreshing()) {
        require(clock.elapsed() < 10000, "a cancelled state refresh did not end");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // Handles whatever the ending refresh posted before the files are removed.
    pump();
    QDir root(this->root());
    // Removes every entry of the root, hidden ones included, but keeps the root itself. A symbolic
    // link to a folder is removed as a file, so removeRecursively never follows it out of the
    // root.
    for (const QFileInfo &entry : root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    m_sent.clear();
}

void NestAppHost::post(const QJsonValue &body)
{
    // The true flag and pageAddress present the body as coming from the hub page's main frame at
    // the configured origin.
    m_delegate->bridge().receive(body, true, pageAddress());
}

void NestAppHost::signInAndRefresh()
{
    QEventLoop loop;
    bool finished = false;
    // Connects before posting, because the refresh may finish inside post. In that case finished
    // is already true and the loop is never entered.
    const QMetaObject::Connection connection =
        QObject::connect(&m_delegate->session(), &NestSession::refreshFinished, &loop, [&] {
            finished = true;
            loop.quit();
        });
    post(QJsonObject{{QStringLiteral("action"), QStringLiteral("session")}, {QStringLiteral("token"), token()}});
    if (!finished && m_delegate->session().isRefreshing()) {
        // Caps the wait at 10 seconds. If the refresh neither finished nor is running, the require
        // below fails at once.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Drops the lambda, which captures these locals by reference, before they go out of scope.
    QObject::disconnect(connection);
    require(finished, "the state refresh did not end");
}

void NestAppHost::pump()
{
    // Handles only the events already pending and returns without waiting for more.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void NestAppHost::requireFilesInsideRoot() const
{
    const QString rootPath = QDir::cleanPath(root());
    const QString bundle = m_folder.filePath(QStringLiteral("bundle"));
    // Walks everything under m_folder. Entries under the bundle are skipped, and so are real
    // folders that are the root or its ancestors. For example, with a root of F/support/data,
    // F/support is allowed, but a file F/support/log fails.
    QDirIterator it(m_folder.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        const QFileInfo info(path);
        if (inside(path, bundle) || path == bundle)
            continue;
        if (info.isDir() && !info.isSymLink() && (inside(rootPath, path) || path == rootPath))
            continue;
        require(inside(path, rootPath), "the application wrote outside its data folder");
        require(!info.isSymLink(), "the application made a symbolic link");
        // relative drops the root and its slash; first is its first path component, the account
        // folder's name.
        const QString relative = path.mid(rootPath.size() + 1);
        const QString first = relative.section(QLatin1Char('/'), 0, 0);
        if (info.isDir() && !relative.contains(QLatin1Char('/')))
            require(NestSnapshot::isAccountID(first), "a folder in the data root that names no account");
    }
}

void NestAppHost::requireSentMessagesReadable() const
{
    // Each payload must have a page script from NestHubRules. It must also read back equal after a
    // compact JSON round trip. It is wrapped in a one-element array because a QJsonDocument holds
    // only an object or an array, and payloads can be scalars.
    for (const auto &[name, payload] : m_sent) {
        const std::optional<QString> script = NestHubRules::messageScript(name, payload);
        require(script.has_value(), "a message was sent that the page cannot be given");
        const QByteArray json = QJsonDocument(QJsonArray{payload}).toJson(QJsonDocument::Compact);
        const QJsonDocument reread = QJsonDocument::fromJson(json);
        require(reread.isArray() && reread.array().size() == 1 && reread.array().at(0) == payload,
                "a message to the page reads back different");
    }
}

} // namespace pebbo::fuzz

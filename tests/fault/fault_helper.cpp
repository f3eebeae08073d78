// The child process of the fault tests: it saves through the real store and pack cache until it is
// killed, or opens a data folder it may not be allowed to use and reports what the program showed.
//   fault_helper [--as-nobody] save-personal ROOT
//   fault_helper [--as-nobody] save-pack ROOT FIRST_REVISION
//   fault_helper [--as-nobody] open-personal ROOT
//   fault_helper [--as-nobody] open-pack ROOT PORT
//   fault_helper supervise
// --as-nobody drops root's rights first (user and group 65534), so permissions apply as to a user.
// supervise reads one command a line from its input ("save-personal ROOT", ...) and runs each in a
// process forked from itself, reporting "ready PID MICROSECONDS" once saving is under way and "ended"
// once that process is gone. Loading the program's libraries costs far more than a save; forking the loaded
// program before anything of Qt runs lets a test kill hundreds of saves in seconds.
#include "fault_fixture.h"
#include "nest-service/loopback_server.h"

#include "nest-service/nest_http_error.h"
#include "nest-service/nest_resources.h"
#include "store/private_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <grp.h>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString text(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("none");
}

// Reports "ready PID MICROSECONDS" once two rounds of saving are done, with the time the second took, so
// the test can spread its kills over whole rounds whatever the build's speed.
class Rounds {
public:
    Rounds() { m_clock.start(); }
    void done()
    {
        if (++m_count == 2)
            say(QStringLiteral("ready %1 %2").arg(::getpid()).arg(m_clock.nsecsElapsed() / 1000));
        m_clock.restart();
    }

private:
    QElapsedTimer m_clock;
    int m_count = 0;
};

int savePersonal(const QString &root)
{
    const std::unique_ptr<PetStore> store = openStore(root);
    const LocalState versions[] = {documentVersion(0), documentVersion(1)};
    Rounds rounds;
    for (int i = 0;; ++i) {
        store->setState(versions[i % 2]);
        store->save();
        if (store->savingIssue()) {
            say(QStringLiteral("save failed"));
            return 1;
        }
        rounds.done();
    }
}

// Serves revision after revision of one pet's pack and caches each one as the program does: prepare
// downloads the sheet the cache lacks, commit records the manifest and prunes the other sheet.
int savePack(const QString &root, qint64 first)
{
    const FaultPack pack;
    std::mutex mutex;
    std::map<std::string, QByteArray> answers;
    for (const qint64 revision : {first, first + 1})
        answers[pack.atlasPath(revision).toStdString()] = pack.atlas(revision);
    LoopbackServer server([&](httplib::Server &s) {
        s.Get(".*", [&](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(mutex);
            const auto found = answers.find(request.path);
            if (found == answers.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second.toStdString(), "application/octet-stream");
        });
    });
    const NestResources resources(root, pack.configuration(server.port()));
    Rounds rounds;
    for (qint64 revision = first;; ++revision) {
        {
            std::lock_guard lock(mutex);
            answers[pack.manifestPath().toStdString()] = pack.envelope(revision);
        }
        const NestReadyPack ready = pebbo::waitFor(resources.prepare(FaultPack::pet, QStringLiteral("natural"),
                                                              QStringLiteral("token"), 0, NestCacheMode::online,
                                                              NestOutfitRule::orNatural));
        resources.commit(ready);
        rounds.done();
    }
}

int openPersonal(const QString &root)
{
    const std::unique_ptr<PetStore> store = openStore(root);
    say(QStringLiteral("warning=") + text(store->warning()));
    say(QStringLiteral("canSave=%1").arg(store->canSave()));
    store->addNote();
    store->save();
    say(QStringLiteral("savingIssue=") + text(store->savingIssue()));
    return 0;
}

template <typename Work> QString outcome(Work work)
{
    try {
        work();
        return QStringLiteral("ok");
    } catch (const PrivateFileError &error) {
        return QStringLiteral("file-error ") + QString::fromLocal8Bit(error.what());
    } catch (const NestHTTPError &error) {
        return QStringLiteral("refused ") + error.description();
    } catch (const std::exception &error) {
        return QStringLiteral("failed ") + QString::fromLocal8Bit(error.what());
    }
}

// The cache holds revision 1; the service offers revision 2 with the other sheet.
int openPack(const QString &root, int port)
{
    const FaultPack pack;
    const NestResources resources(root, pack.configuration(port));
    NestReadyPack cached;
    say(QStringLiteral("offline=") + outcome([&] {
            cached = pebbo::waitFor(resources.prepare(FaultPack::pet, QStringLiteral("natural"), QStringLiteral("token"), 0,
                                               NestCacheMode::offline, NestOutfitRule::orNatural));
        }));
    say(QStringLiteral("commit=") + outcome([&] { resources.commit(cached); }));
    say(QStringLiteral("online=") + outcome([&] {
            const NestReadyPack newer = pebbo::waitFor(resources.prepare(FaultPack::pet, QStringLiteral("natural"),
                                                                  QStringLiteral("token"), 0, NestCacheMode::online,
                                                                  NestOutfitRule::orNatural));
            resources.commit(newer);
        }));
    return 0;
}

bool dropRights()
{
    const gid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

int run(int argc, char **argv, const QStringList &arguments)
{
    QCoreApplication application(argc, argv);
    const QString mode = arguments.value(0);
    const QString root = arguments.value(1);
    try {
        if (mode == QLatin1String("save-personal"))
            return savePersonal(root);
        if (mode == QLatin1String("save-pack"))
            return savePack(root, arguments.value(2).toLongLong());
        if (mode == QLatin1String("open-personal"))
            return openPersonal(root);
        if (mode == QLatin1String("open-pack"))
            return openPack(root, arguments.value(2).toInt());
    } catch (const std::exception &error) {
        say(QStringLiteral("failed ") + QString::fromLocal8Bit(error.what()));
        return 1;
    }
    say(QStringLiteral("unknown mode"));
    return 2;
}

// Nothing of Qt has run in this process, and it has no other thread, so a fork starts clean.
int supervise(int argc, char **argv)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList arguments = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const pid_t child = ::fork();
        if (child < 0)
            return 1;
        if (child == 0)
            ::_exit(run(argc, argv, arguments));
        int status = 0;
        ::waitpid(child, &status, 0);
        say(WIFSIGNALED(status) ? QStringLiteral("ended by signal %1").arg(WTERMSIG(status))
                                : QStringLiteral("ended with %1").arg(WEXITSTATUS(status)));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.value(0) == QLatin1String("supervise"))
        return supervise(argc, argv);
    if (arguments.value(0) == QLatin1String("--as-nobody")) {
        arguments.removeFirst();
        if (::getuid() == 0 && !dropRights()) {
            say(QStringLiteral("cannot drop rights"));
            return 2;
        }
    }
    return run(argc, argv, arguments);
}

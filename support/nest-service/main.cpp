// pebbo-nest-service: the development nest service on the loopback address.
//
//   pebbo-nest-service [--listen 127.0.0.1:PORT] [--out DIR] [--scenario NAME] [--log FILE]
//                      [--packs DIR] [--hub DIR] [--pace SECONDS]
//                      [--refuse METHOD:PATH:STATUS]... [--release-notice JSON] [--earlier-letters yes|no]
//
// It prints one JSON line with its origin and public key when it is ready, and with --out writes
// "service-info.json" and the scenario's fixture files there. It serves until SIGINT or SIGTERM.

#include "dev_nest_server.h"
#include "dev_offline_fixtures.h"
#include "dev_nest_world.h"
#include "dev_pack_store.h"
#include "dev_scenario.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

using namespace pebbo;

namespace {

// Parsed command line with its defaults; pace -1 marks an absent --pace so that the scenario's own
// pace is used, and releaseNotice stays empty unless the flag is given.
struct Flags {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString out;
    QString scenario = QStringLiteral("none");
    QString log;
    QString packs = QString::fromUtf8(PEBBO_NEST_SERVICE_PACKS_DIR);
    QString hub = QString::fromUtf8(PEBBO_NEST_SERVICE_HUB_DIR);
    double pace = -1;
    QList<DevRefusal> refusals;
    std::optional<QJsonValue> releaseNotice;
    bool earlierLetters = true;
};

// Prints the problem and the usage, with the scenario names joined by '|', then returns exit code
// 2 for main to return.
int usage(const char *problem)
{
    std::fprintf(stderr, "pebbo-nest-service: %s\n"
                         "usage: pebbo-nest-service [--listen 127.0.0.1:PORT] [--out DIR] [--scenario %s]\n"
                         "                          [--log FILE] [--packs DIR] [--hub DIR] [--pace SECONDS]\n"
                         "                          [--refuse METHOD:PATH:STATUS]... [--release-notice JSON]\n"
                         "                          [--earlier-letters yes|no]\n",
                 problem, qPrintable(DevScenario::names().join(QLatin1Char('|'))));
    return 2;
}

// Every flag takes exactly one value, read in pairs from index 1, past the program name; a flag
// given twice keeps its last value, except --refuse, whose values accumulate. On failure `problem`
// points at a fixed message and no flags are returned.
std::optional<Flags> parse(const QStringList &arguments, const char **problem)
{
    Flags flags;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString flag = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            *problem = "a flag lacks its value";
            return std::nullopt;
        }
        const QString value = arguments.at(++i);
        if (flag == QLatin1String("--listen")) {
            const int colon = value.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            flags.host = value.left(colon);
            flags.port = value.mid(colon + 1).toInt(&ok);
            // The service holds test accounts with tokens in plain files: it never leaves the loopback address.
            if (colon < 0 || !ok || flags.port < 0 || flags.port > 65535 || flags.host != QLatin1String("127.0.0.1")) {
                *problem = "--listen takes 127.0.0.1:PORT";
                return std::nullopt;
            }
        } else if (flag == QLatin1String("--out")) {
            flags.out = value;
        } else if (flag == QLatin1String("--scenario")) {
            flags.scenario = value;
        } else if (flag == QLatin1String("--log")) {
            flags.log = value;
        } else if (flag == QLatin1String("--packs")) {
            flags.packs = value;
        } else if (flag == QLatin1String("--hub")) {
            flags.hub = value;
        } else if (flag == QLatin1String("--pace")) {
            bool ok = false;
            flags.pace = value.toDouble(&ok);
            if (!ok || flags.pace < 0 || flags.pace > 60) {
                *problem = "--pace takes seconds from 0 to 60";
                return std::nullopt;
            }
        } else if (flag == QLatin1String("--refuse")) {
            const std::optional<DevRefusal> refusal = DevRefusal::parse(value);
            if (!refusal) {
                *problem = "--refuse takes METHOD:PATH:STATUS";
                return std::nullopt;
            }
            flags.refusals.append(*refusal);
        } else if (flag == QLatin1String("--earlier-letters")) {
            if (value != QLatin1String("yes") && value != QLatin1String("no")) {
                *problem = "--earlier-letters takes yes or no";
                return std::nullopt;
            }
            flags.earlierLetters = value == QLatin1String("yes");
        } else if (flag == QLatin1String("--release-notice")) {
            // Any JSON value: an object is a notice, anything else withdraws one.
            QJsonParseError error;
            // fromJson accepts only an array or an object at the top level, so wrapping the value
            // in brackets lets a bare null, number or string parse too; "1,2" parses as two
            // elements and the size check refuses it.
            const QJsonDocument document = QJsonDocument::fromJson(("[" + value + "]").toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
                *problem = "--release-notice takes one JSON value";
                return std::nullopt;
            }
            flags.releaseNotice = document.array().first();
        } else {
            *problem = "unknown flag";
            return std::nullopt;
        }
    }
    return flags;
}

// Creates missing parent folders, writes through QSaveFile so the file appears whole only on
// commit, then narrows it to owner read and write; false if any step fails.
bool writeJson(const QString &path, const QJsonObject &object)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return file.commit() && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Writes the scenario's fixture files and "service-info.json" (which holds no secret) into `out`.
bool writeFiles(const QString &out, const DevScenario &scenario, const DevPackStore &packs, const QString &name,
                const QString &origin, int port, const QString &packsFolder)
{
    // Relative paths in the order they were written, reported in service-info.json; the first
    // failure stops the loop and leaves the files written before it in place.
    QJsonArray written;
    for (const DevFixtureFile &file : scenario.files(origin)) {
        if (!writeJson(QDir(out).filePath(file.relativePath), file.content)) {
            std::fprintf(stderr, "pebbo-nest-service: cannot write %s\n", qPrintable(file.relativePath));
            return false;
        }
        written.append(file.relativePath);
    }
    // Only the offline scenario adds DevOfflineFixtures output, and the paths it returns join the
    // list.
    if (name == QLatin1String("offline")) {
        QString error;
        const std::optional<QStringList> sets = DevOfflineFixtures::write(out, packsFolder, packs, &error);
        if (!sets) {
            std::fprintf(stderr, "pebbo-nest-service: %s\n", qPrintable(error));
            return false;
        }
        for (const QString &path : *sets)
            written.append(path);
    }
    const QJsonObject info{{QStringLiteral("origin"), origin},
                           {QStringLiteral("port"), port},
                           {QStringLiteral("publicKey"), QString::fromLatin1(packs.publicKey().toBase64())},
                           {QStringLiteral("scenario"), name},
                           {QStringLiteral("packs"), QJsonArray::fromStringList(packs.packNames())},
                           {QStringLiteral("fixtures"), written},
                           {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}};
    // Written last, after all fixtures, so its fixtures list names only files that were actually
    // written.
    if (!writeJson(QDir(out).filePath(QStringLiteral("service-info.json")), info)) {
        std::fprintf(stderr, "pebbo-nest-service: cannot write service-info.json\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Fixture files hold tokens and passwords: everything this process creates is private to its user.
    ::umask(077);
    // Signals are taken by one waiting thread, which may stop the server safely; every thread made
    // from here on inherits the blocked set.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask goes on before anything else runs, so no later thread starts without it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    QCoreApplication application(argc, argv);
    const char *problem = nullptr;
    const std::optional<Flags> flags = parse(application.arguments(), &problem);
    if (!flags)
        return usage(problem);

    DevPackStore packs;
    // A refused pack is reported and skipped; startup continues with the packs that did load.
    for (const QString &error : packs.loadFolder(flags->packs))
        std::fprintf(stderr, "pebbo-nest-service: pack refused: %s\n", qPrintable(error));
    // The world's clock is wall time in seconds with a millisecond fraction: 1500 ms since the
    // epoch gives 1.5.
    DevNestWorld world(packs, [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; });
    DevScenario scenario;
    // Set before build, because it changes what build puts into the world.
    scenario.setEarlierLetters(flags->earlierLetters);
    QString error;
    // An unknown scenario name, or no pack that fits, ends the process with status 1 before
    // anything listens.
    if (!scenario.build(flags->scenario, world, packs, &error)) {
        std::fprintf(stderr, "pebbo-nest-service: %s (packs from %s)\n", qPrintable(error), qPrintable(flags->packs));
        return 1;
    }

    DevServerOptions options;
    options.hubFolder = flags->hub;
    options.logPath = flags->log;
    options.downloadCases = scenario.downloadCases();
    // A given --pace, even 0, overrides the scenario's pace; the default -1 falls through to the
    // scenario's value.
    options.filePaceSeconds = flags->pace >= 0 ? flags->pace : scenario.filePaceSeconds();
    options.refusals = flags->refusals;
    options.releaseNotice = flags->releaseNotice;
    DevNestServer server(world, options);
    // bind reports the port it listens on, or a negative value on failure; the origin below uses
    // this returned port, not the requested one.
    const int port = server.bind(flags->host.toStdString(), flags->port);
    if (port < 0) {
        std::fprintf(stderr, "pebbo-nest-service: cannot listen on %s:%d\n", qPrintable(flags->host), flags->port);
        return 1;
    }
    const QString origin = QStringLiteral("http://%1:%2").arg(flags->host).arg(port);
    const QString publicKey = QString::fromLatin1(packs.publicKey().toBase64());

    // Fixture files are written before the ready line is printed, so a caller that waits for that
    // line finds them in place.
    if (!flags->out.isEmpty() && !writeFiles(flags->out, scenario, packs, flags->scenario, origin, port, flags->packs))
        return 1;

    // Captures stopSignals and server by reference; both outlive the thread because main joins it
    // before returning.
    std::thread waiter([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });

    const QJsonObject ready{{QStringLiteral("origin"), origin}, {QStringLiteral("publicKey"), publicKey}};
    // One compact JSON line, flushed at once because stdout to a pipe is block-buffered and the
    // reader would otherwise wait.
    std::printf("%s\n", QJsonDocument(ready).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    const bool served = server.run();
    // If run returns without a signal, the waiter is still inside sigwait; SIGTERM is in its
    // waited set, so this wakes it, it calls stop once more, and join can finish.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    // Exit status 0 only when run reported success.
    return served ? 0 : 1;
}

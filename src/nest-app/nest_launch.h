#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace pebbo {

struct NestConfiguration;

// The check runs of the nest edition's check mode, in the order the dispatch tests them; `probe` is
// the native start-up probe that every other check-mode launch gets.
enum class NestCheckRun { desktopGait, walk, fetch, update, overlay, loading, visit, control, art, fixture, probe };

// What a local preview session file hands over: a session token for the development service and the
// pets to put on the desktop.
struct NestPreviewSession {
    QString token;
    QStringList pets;
    bool operator==(const NestPreviewSession &) const = default;
};

// The launch decisions of the nest edition, as pure functions of the command line, the bundle and
// the configuration.
namespace NestLaunch {

inline const QString smokeFlag = QStringLiteral("--nest-smoke");
inline const QString previewSessionFlag = QStringLiteral("--local-preview-session");
constexpr qint64 previewSessionMaximumBytes = 65535;
// How long the native probe waits for the hub page, and how often it looks.
constexpr int probeFirstLookMs = 1000;
constexpr int probeRetryMs = 500;
constexpr int probeDeadlineSeconds = 45;

// The argument right after the first occurrence of the flag; nothing when the flag is missing or last.
std::optional<QString> argumentAfter(const QStringList &arguments, const QString &flag);

// Check mode: the folder after the first "--nest-smoke"; a trailing flag is no check mode.
std::optional<QString> checkFolder(const QStringList &arguments);

// Which run a check-mode launch starts. The fixture runs need the development configuration, the
// desktop-gait run the preview tools; the first present flag in dispatch order wins.
NestCheckRun checkRun(const QStringList &arguments, bool development, bool previewHub);
// The run's selector flag ("--nest-walk-fixture", ...); empty for the probe.
QString flag(NestCheckRun run);

// The data root: the check folder, "PebboNestPreview/<bundle identifier or "default">" in the
// development configuration, else "PebboNest", both below the user's data folder.
QString dataRoot(const std::optional<QString> &checkFolder, bool development, const QString &bundleIdentifier,
                 const QString &applicationSupport);

// A preview session is read only outside check mode, in the development configuration, and when the
// origin's host is written exactly "127.0.0.1".
bool takesPreviewSession(bool smoke, const NestConfiguration &config);

// The session file's content, when it carries the test fixture marker, names the configured origin as
// written and holds an acceptable token. "pets" that is missing or not a list of texts gives no pets.
std::optional<NestPreviewSession> previewSession(const QByteArray &bytes, const QString &originText);

// The native probe's script, evaluated in the hub page.
extern const QString probeScript;
// Whether the probe's result shows a loaded hub page: no evaluation error, the address's path "/nest"
// or "/nest/", a complete document with the bridge, every image shown and some text.
bool probeLoaded(bool evaluationFailed, const QUrl &address, const QJsonObject &result);

} // namespace NestLaunch

} // namespace pebbo

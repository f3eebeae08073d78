#pragma once

#include "nest-service/nest_configuration.h"
#include "platform/task.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace pebbo {

// The loading run's bounded downloads against the service's download cases, in the run's order: the
// exact file, the four refused cases, a transfer cancelled while it runs, and then the service's own
// count of what it sent, which shows whether the refused and cancelled transfers really stopped.
namespace LoadingDownloads {

// One download: a path under "/api/nest/files/", the size limit, and the token that cancels it. It
// returns the body or throws.
using Fetch = std::function<Task<QByteArray>(QString path, qint64 maximum, CancelToken cancel)>;
// The nest edition's own request function with the download configuration and the placeholder bearer.
Fetch client(NestConfiguration config);

using Record = std::function<void(const QString &check, bool passed)>;
// Records every check as soon as it is decided. A failed "valid" or "stats" download, or stats that
// are not a JSON object, throw; the checks recorded before stay recorded.
Task<> run(Fetch fetch, Record record);

} // namespace LoadingDownloads

} // namespace pebbo

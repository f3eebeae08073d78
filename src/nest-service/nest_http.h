#pragma once

#include "nest-service/nest_configuration.h"
#include "platform/task.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pebbo {

// The one way the nest edition talks to its service.
namespace NestHTTP {

// Sends one request to `path` (under "/api/nest/") on the configured origin with the bearer token
// and returns the body, at most `maximum` bytes. 200 succeeds, and 201 for "POST"; a "GET" under
// "/api/nest/files/" takes the bounded download, where only 200 succeeds.
// Throws NestHTTPError: invalid (a refused path, token or address, before any connection; a body
// beyond the ceiling; not HTTP), login (401), denied (any other status, a redirect included).
// CancelledError and NetworkFailure pass through.
Task<QByteArray> get(QString path, QString token, NestConfiguration config, qint64 maximum,
                     QString method = QStringLiteral("GET"), std::optional<QByteArray> body = std::nullopt,
                     CancelToken cancel = CancelToken());

// An id that came from the service or a file, checked before it becomes one path segment: only
// letters, digits, "-", "_", "~" and "." are allowed, and not "." or ".." alone. Throws
// NestHTTPError invalid otherwise.
QString segment(const QString &id);

// Two of the checks get() makes before anything reaches the network, for callers that want to refuse
// early. A path must start with "/api/nest/", hold no "..", "?", "#", "\", blank, control or non-ASCII
// character, and no segment that is empty or decodes to "." or ".." or to text with "/", "?" or "#".
// A token must hold no control character (it becomes a header line).
bool acceptsPath(const QString &path);
bool acceptsToken(const QString &token);

} // namespace NestHTTP

} // namespace pebbo

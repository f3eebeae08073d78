#pragma once

#include <QUrl>

namespace pebbo {

namespace SecureEndpoint {
// An "https" address with a host and without user, password, query or fragment; port and path allowed.
bool valid(const QUrl &url);
} // namespace SecureEndpoint

} // namespace pebbo

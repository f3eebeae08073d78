#pragma once

#include <QString>

namespace pebbo {

// An address's parts exactly as written. QUrl lower-cases the scheme and host and rewrites short forms
// such as "127.1" to "127.0.0.1", so a test of what was written reads the text itself.
namespace WrittenAddress {

// The text before "://"; empty without one.
QString scheme(const QString &address);
// The host between "://" (and any user part) and the port, path, query or fragment; a bracketed IPv6
// host keeps its brackets. Empty without "://".
QString host(const QString &address);

} // namespace WrittenAddress

} // namespace pebbo

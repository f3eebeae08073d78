/*
 * A URL passes only when it parses, its scheme is exactly "https", it has a host, and it has no
 * user, password, query or fragment.
 */
#include "core/secure_endpoint.h"

namespace pebbo {

bool SecureEndpoint::valid(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userName().isEmpty() && url.password().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

} // namespace pebbo

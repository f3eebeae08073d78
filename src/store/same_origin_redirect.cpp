#include "store/same_origin_redirect.h"

namespace pebbo {

bool SameOriginRedirect::allows(const QUrl &target) const
{
    if (!target.isValid() || target.scheme() != QLatin1String("https"))
        return false;
    // An absent host is the empty text for QUrl, so "missing equals only missing" holds as it is.
    return target.host() == m_origin.host() && target.port() == m_origin.port();
}

} // namespace pebbo

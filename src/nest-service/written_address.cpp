/*
 * Reads the scheme and host of an address straight from its characters, with no normalising;
 * host() works on the authority that the private helper cuts out between "://" and the path.
 */
#include "nest-service/written_address.h"

#include <algorithm>

namespace pebbo {

namespace WrittenAddress {

namespace {

const QString separator = QStringLiteral("://");

QString authority(const QString &address)
{
    const qsizetype at = address.indexOf(separator);
    if (at < 0)
        return {};
    const QString rest = address.mid(at + separator.size());
    qsizetype end = rest.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype found = rest.indexOf(stop);
        if (found >= 0)
            end = std::min(end, found);
    }
    const QString written = rest.left(end);
    // Drops everything up to the last '@'; with no '@', lastIndexOf gives -1 and mid(0) keeps the
    // whole text.
    return written.mid(written.lastIndexOf(QLatin1Char('@')) + 1);
}

} // namespace

QString scheme(const QString &address)
{
    const qsizetype at = address.indexOf(separator);
    return at < 0 ? QString() : address.left(at);
}

QString host(const QString &address)
{
    const QString written = authority(address);
    // Keeps up to and including ']'; an unclosed '[' gives indexOf -1, so left(0) returns an empty
    // host.
    if (written.startsWith(QLatin1Char('[')))
        return written.left(written.indexOf(QLatin1Char(']')) + 1);
    const qsizetype colon = written.indexOf(QLatin1Char(':'));
    // Cuts off the port: "h:8" gives "h".
    return colon < 0 ? written : written.left(colon);
}

} // namespace WrittenAddress

} // namespace pebbo

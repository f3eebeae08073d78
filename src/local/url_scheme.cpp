/*
 * Reads "pebbopet:" links as plain text and passes them between launches. target() maps the host
 * to a page. linksIn() picks links out of the command line. handOverMessage() joins links with
 * newlines and linksFromMessage() splits them again, dropping any line that is not one of these
 * links.
 */
#include "local/url_scheme.h"

#include <QRegularExpression>

namespace pebbo::UrlScheme {

std::optional<Target> target(const QString &link)
{
    // "pebbopet:notes", written without "//", passes this check but keeps an empty host, so it
    // opens home.
    if (!link.startsWith(scheme + QLatin1Char(':')))
        return std::nullopt;
    QString host;
    const QString prefix = scheme + QStringLiteral("://");
    if (link.startsWith(prefix)) {
        const QString rest = link.mid(prefix.size());
        const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
        host = end < 0 ? rest : rest.left(end);
    }
    if (host == QLatin1String("notes"))
        return Target{QStringLiteral("notes")};
    if (host == QLatin1String("reminders"))
        return Target{QStringLiteral("reminders")};
    if (host == QLatin1String("updates"))
        return Target{QStringLiteral("settings")};
    if (host == QLatin1String("quiet"))
        return Target{QStringLiteral("home"), true};
    return Target{QStringLiteral("home")};
}

QStringList linksIn(const QStringList &arguments)
{
    QStringList links;
    // Starts at index 1 to skip the program path.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(scheme + QLatin1Char(':')))
            links.append(arguments[i]);
    }
    return links;
}

QByteArray handOverMessage(const QStringList &links)
{
    return links.join(QLatin1Char('\n')).toUtf8();
}

QStringList linksFromMessage(const QByteArray &message)
{
    QStringList links;
    // SkipEmptyParts means an empty "reopen" message yields no links at all.
    for (const QString &line : QString::fromUtf8(message).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Links never hold line breaks; anything else that arrives is not a link of ours.
        if (line.startsWith(scheme + QLatin1Char(':')))
            links.append(line);
    }
    return links;
}

} // namespace pebbo::UrlScheme

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// The application's own "pebbopet" links (the widget card's tiles use them) and how a launch that
// carries one hands it to the running copy.
namespace UrlScheme {

inline const QString scheme = QStringLiteral("pebbopet");

// What a link asks for: the companion window's page, after turning quiet mode on for "quiet".
struct Target {
    QString page;
    bool turnsQuietOn = false;
    bool operator==(const Target &) const = default;
};

// None for a link of another scheme. Scheme and host are compared exactly as written (so the link is
// taken as text: a parsed URL has lost their case); path, query and fragment are not looked at; a
// missing or unknown host opens the home page.
std::optional<Target> target(const QString &link);

// The "pebbopet:" links among the command-line arguments (the program path excluded), in order.
QStringList linksIn(const QStringList &arguments);

// The message a launch sends to the running copy: the links, one per line, or empty for "reopen".
QByteArray handOverMessage(const QStringList &links);
QStringList linksFromMessage(const QByteArray &message);

} // namespace UrlScheme

} // namespace pebbo
